// The settings section's pieces: groups and rows, the shortcut recorders with their conflicts, the reading model's
// row and the retention choice.

import type { ComponentChildren } from "preact";
import { useId } from "preact/hooks";
import {
  retentionOptions,
  structureOptions,
  type RetentionDays,
  type Settings,
  type StructureMode,
} from "../../store/settings";
import { Icon } from "../shared/Icon";
import { downloadPercent, progressLine } from "../shared/modelDownload";
import { ProgressBar } from "../shared/ProgressBar";
import { Spinner } from "../shared/Spinner";
import type { ModelDownload } from "../shared/useModelDownload";
import { conflictText, desktopShortcutsRow, downloadLabel, missingModelHint } from "./settings";
import { ShortcutRecorder } from "./ShortcutRecorder";
import type { DesktopShortcutsState } from "./useDesktopShortcuts";
import { SHORTCUT_ROWS, type ShortcutEditing } from "./useShortcutEditing";

export function Group({ title, children }: { title: string; children: ComponentChildren }) {
  const id = useId();
  return (
    <section class="settings-group" aria-labelledby={id}>
      <h2 id={id} class="settings-group-title">
        {title}
      </h2>
      <div class="settings-rows">{children}</div>
    </section>
  );
}

export function Row({ label, hint, children }: { label: string; hint?: string; children?: ComponentChildren }) {
  return (
    <div class="settings-row">
      <div class="settings-row-text">
        <span class="settings-row-label">{label}</span>
        {hint && <span class="settings-row-hint">{hint}</span>}
      </div>
      <div class="settings-row-control">{children}</div>
    </div>
  );
}

export function Banner({ kind, text }: { kind: "route" | "general"; text: string | null | undefined }) {
  if (!text) return null;
  return (
    <div class="banner banner-error" role="alert" data-banner={kind}>
      <Icon name="alert" />
      <span>{text}</span>
    </div>
  );
}

/** Where the desktop gives programs no global shortcuts: its own shortcuts, or the commands to bind. */
function DesktopShortcutsRow({ desktop }: { desktop: DesktopShortcutsState }) {
  const row = desktopShortcutsRow(desktop.status);
  if (!row) return null;
  const gnome = desktop.status?.desktop === "gnome";
  return (
    <div data-desktop-shortcuts>
      <Row label="Desktop shortcuts" hint={row.hint}>
        {gnome &&
          (desktop.status?.installed ? (
            <button type="button" class="button" onClick={() => void desktop.remove()}>
              Remove
            </button>
          ) : (
            <button type="button" class="button button-primary" onClick={() => desktop.ask(true)}>
              Add to GNOME…
            </button>
          ))}
      </Row>
      {row.commands?.map((command) => (
        <code key={command} class="settings-command">
          {command}
        </code>
      ))}
    </div>
  );
}

export function ShortcutsGroup({
  edited,
  os,
  shortcuts,
  desktop,
}: {
  edited: Settings;
  os: string | undefined;
  shortcuts: ShortcutEditing;
  desktop: DesktopShortcutsState;
}) {
  return (
    <Group title="Shortcuts">
      {SHORTCUT_ROWS.map((each) => (
        <Row key={each.action} label={each.row} hint={each.hint}>
          <ShortcutRecorder
            label={each.label}
            value={edited[each.key]}
            os={os}
            error={shortcuts.recorderErrors[each.action]}
            busy={shortcuts.saving}
            onStart={() => shortcuts.start(each.action)}
            onInvalid={(message) => shortcuts.setRecorderError(each.action, message)}
            onCommit={(accelerator) => void shortcuts.commit(each.action, accelerator)}
            onAbandon={() => void shortcuts.abandon()}
          />
        </Row>
      ))}
      <DesktopShortcutsRow desktop={desktop} />
      {shortcuts.conflicts.map((conflict, i) => (
        <p key={i} class="settings-conflict" role="alert">
          {conflictText(conflict)}
        </p>
      ))}
    </Group>
  );
}

function ModelControl({ download }: { download: ModelDownload }) {
  const { model, progress, error, running } = download;
  if (model?.state === "ready") {
    return (
      <span class="badge badge-ready">
        <Icon name="check" />
        <span> Ready</span>
      </span>
    );
  }
  if (running && progress) {
    return (
      <div class="model-progress">
        <ProgressBar value={downloadPercent(progress)} label="Model download" />
        <span class="model-progress-text">{progressLine(progress)}</span>
      </div>
    );
  }
  if (running) {
    return (
      <button type="button" class="button button-primary" disabled aria-busy="true">
        <Spinner />
        {downloadLabel(model, error !== null)}
      </button>
    );
  }
  return (
    <button type="button" class="button button-primary" onClick={() => void download.download()}>
      <Icon name="download" />
      {downloadLabel(model, error !== null)}
    </button>
  );
}

export function ModelGroup({ download }: { download: ModelDownload }) {
  const { model, error } = download;
  return (
    <Group title="Reading model">
      {model?.state === "ready" ? (
        <Row label="Installed and verified" hint={`${model.id}, ${model.version}. Works offline.`}>
          <ModelControl download={download} />
        </Row>
      ) : (
        <Row label="Not installed" hint={missingModelHint(model)}>
          <ModelControl download={download} />
        </Row>
      )}
      {error && (
        <p class="settings-row-error" role="alert">
          {error}
        </p>
      )}
    </Group>
  );
}

export function RetentionSelect({
  value,
  stored,
  onChoose,
}: {
  value: RetentionDays;
  /** The period in force now, which the list keeps showing until a new one has been applied. */
  stored: () => RetentionDays;
  onChoose: (days: RetentionDays) => void;
}) {
  return (
    <select
      class="select"
      aria-label="Timeline retention"
      value={String(value)}
      onChange={(event) => {
        const choice = Number(event.currentTarget.value) as RetentionDays;
        event.currentTarget.value = String(stored());
        onChoose(choice);
      }}
    >
      {retentionOptions.map((option) => (
        <option key={option.days} value={String(option.days)}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

export function StructureSelect({
  value,
  onChoose,
}: {
  value: StructureMode;
  onChoose: (mode: StructureMode) => void;
}) {
  return (
    <select
      class="select"
      aria-label="Structure"
      value={value}
      onChange={(event) => onChoose(event.currentTarget.value as StructureMode)}
    >
      {structureOptions.map((option) => (
        <option key={option.mode} value={option.mode}>
          {option.label}
        </option>
      ))}
    </select>
  );
}
