// What the feedback page sends and says. The report is written on this device by the native side; the page gives it
// a bounded time, like any delivery, and never says it was sent when it was not.

export const FEEDBACK_WAIT_MS = 8_000;
export const TOO_SHORT = "Write a few words first.";
export const NOT_SENT = "It didn't send. Check your connection and try again.";
export const SENT = "Sent. Thanks, we read every one.";

export interface FeedbackReport {
  message: string;
  details?: string;
}

/** The report for a message and optional address, or null when the message is too short to send. */
export function feedbackReport(message: string, email: string, version: string, os: string): FeedbackReport | null {
  const text = message.trim();
  if (text.length < 3) return null;
  const address = email.trim();
  const report: FeedbackReport = { message: `${text}\n\nApp ${version} on ${os}` };
  if (address !== "") report.details = `Email: ${address}`;
  return report;
}

/** Settles as `work` does, or rejects once `ms` have passed without an answer. */
export function withinTime<T>(work: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`No answer within ${ms} ms`)), ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
