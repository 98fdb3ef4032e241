// The feedback page: a message and an optional address, written to a local report.

import { useId, useState } from "preact/hooks";
import type { AppInfo } from "../../native/bridge";
import { writeReport } from "../../native/reports";
import { Icon } from "../shared/Icon";
import { Spinner } from "../shared/Spinner";
import { feedbackReport, FEEDBACK_WAIT_MS, NOT_SENT, SENT, TOO_SHORT, withinTime } from "./feedback";

export interface FeedbackDraft {
  message: string;
  email: string;
}

export interface FeedbackPageProps {
  info: AppInfo | null;
  draft: FeedbackDraft;
  onDraft: (draft: FeedbackDraft) => void;
}

type Outcome = { kind: "sent" } | { kind: "error"; text: string } | null;

export function FeedbackPage({ info, draft, onDraft }: FeedbackPageProps) {
  const [sending, setSending] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const messageId = useId();
  const emailId = useId();

  const send = async (event: Event) => {
    event.preventDefault();
    if (sending) return;
    const report = feedbackReport(draft.message, draft.email, info?.version ?? "unknown", info?.os ?? "unknown");
    if (!report) {
      setOutcome({ kind: "error", text: TOO_SHORT });
      return;
    }
    setSending(true);
    setOutcome(null);
    try {
      await withinTime(writeReport("feedback", report.message, report.details), FEEDBACK_WAIT_MS);
      onDraft({ ...draft, message: "" });
      setOutcome({ kind: "sent" });
    } catch (failure) {
      console.warn("[lumiscribe] feedback not written", failure);
      setOutcome({ kind: "error", text: NOT_SENT });
    } finally {
      setSending(false);
    }
  };

  const version = info?.version ? ` ${info.version}` : "";
  return (
    <section class="feedback" aria-labelledby={`${messageId}-title`}>
      <header class="page-header" data-drag-region>
        <h1 class="page-title" id={`${messageId}-title`}>
          Send feedback
        </h1>
      </header>
      <form class="feedback-form" onSubmit={(event) => void send(event)}>
        <p class="feedback-lead">
          Something broken, confusing or missing? Tell us. Your captures and timeline are never attached.
        </p>
        <label class="field-label" for={messageId}>
          Message
        </label>
        <textarea
          id={messageId}
          class="text-area"
          rows={7}
          placeholder="What happened, and what did you expect?"
          value={draft.message}
          onInput={(event) => onDraft({ ...draft, message: event.currentTarget.value })}
        />
        <label class="field-label" for={emailId}>
          Email <span class="field-note">(optional, if you'd like a reply)</span>
        </label>
        <input
          id={emailId}
          class="text-field"
          type="email"
          autoComplete="email"
          value={draft.email}
          onInput={(event) => onDraft({ ...draft, email: event.currentTarget.value })}
        />
        <p class="feedback-hint">Includes Lumiscribe{version} and your system name, nothing else.</p>
        <div class="feedback-actions">
          <button
            type="submit"
            class="button button-primary"
            disabled={sending}
            aria-busy={sending ? "true" : undefined}
          >
            {sending ? (
              <>
                <Spinner />
                <span> Sending</span>
              </>
            ) : (
              "Send"
            )}
          </button>
          {outcome?.kind === "sent" && (
            <p class="feedback-outcome is-sent" role="status">
              <Icon name="checkCircle" />
              {SENT}
            </p>
          )}
          {outcome?.kind === "error" && (
            <p class="feedback-outcome is-error" role="alert">
              {outcome.text}
            </p>
          )}
        </div>
      </form>
    </section>
  );
}
