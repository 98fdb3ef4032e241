// The centred icon, headline, sentence and buttons that most empty, error and waiting states use.

import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./Icon";
import { Spinner } from "./Spinner";

export interface StateAction {
  label: string;
  onClick: () => void;
  busy?: boolean;
}

export interface StateViewProps {
  headline: string;
  sentence: string;
  icon?: IconName;
  action?: StateAction;
  /** Further buttons, drawn after the primary one. */
  extra?: ComponentChildren;
  role?: "status" | "alert";
}

export function StateView({ headline, sentence, icon, action, extra, role = "status" }: StateViewProps) {
  const shown = icon ?? (role === "alert" ? "alert" : "capture");
  return (
    <div class={role === "alert" ? "state-view is-alert" : "state-view"} role={role}>
      <div class="state-icon">
        <Icon name={shown} size={22} />
      </div>
      <h2 class="state-headline">{headline}</h2>
      <p class="state-sentence">{sentence}</p>
      {(action || extra) && (
        <div class="state-actions">
          {action && (
            <button
              type="button"
              class="button button-primary"
              onClick={action.onClick}
              disabled={action.busy}
              aria-busy={action.busy ? "true" : undefined}
            >
              {action.busy && <Spinner />}
              {action.label}
            </button>
          )}
          {extra}
        </div>
      )}
    </div>
  );
}
