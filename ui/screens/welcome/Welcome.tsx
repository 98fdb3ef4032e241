// The first-run guide: fetch the reading model, allow screen recording where the OS asks for it, make a first
// capture, and remember that the guide was finished.

import { useEffect, useState } from "preact/hooks";
import "../../styles/welcome.css";
import appIcon from "../../../assets/icons/app.png";
import { errorText, nativeBridge, type ScreenPermission } from "../../native/bridge";
import { onEvent } from "../../native/events";
import { listCaptures } from "../../store/captures";
import { openDatabase } from "../../native/database";
import { loadSettings, saveSetting } from "../../store/settings";
import { Icon } from "../shared/Icon";
import { KeyCaps } from "../shared/KeyCaps";
import { downloadPercent, gigabytes, progressLine } from "../shared/modelDownload";
import { ProgressBar } from "../shared/ProgressBar";
import { reportError } from "../shared/report";
import { useToast } from "../shared/ToastHost";
import { useModelDownload } from "../shared/useModelDownload";
import { welcomeView, type StepView } from "./welcome";

const PERMISSION_POLL_MS = 1_500;

const TITLES = {
  download: "Download the reading model",
  permission: "Allow Screen Recording",
  try: "Try it",
} as const;

async function captureExists(): Promise<boolean> {
  const db = await openDatabase();
  return (await listCaptures(db, { limit: 1 })).length > 0;
}

export function Welcome({ onDone }: { onDone: () => void }) {
  const showToast = useToast();
  const { model, setModel, progress, error: downloadError, setError, running, download } = useModelDownload();
  const [permission, setPermission] = useState<ScreenPermission | null>(null);
  const [os, setOs] = useState<string | undefined>(undefined);
  const [hasCapture, setHasCapture] = useState(false);
  const [shortcut, setShortcut] = useState<string | null>(null);
  const [finishing, setFinishing] = useState(false);

  useEffect(() => {
    let live = true;
    const checkCaptures = () =>
      captureExists().then(
        (exists) => {
          if (live) setHasCapture(exists);
        },
        (failure: unknown) => reportError(failure, "checking for captures"),
      );
    (async () => {
      try {
        const [status, allowed, info] = await Promise.all([
          nativeBridge.modelStatus(),
          nativeBridge.screenPermission(),
          nativeBridge.appInfo(),
        ]);
        if (!live) return;
        setModel(status);
        setPermission(allowed);
        setOs(info.os);
        const settings = await loadSettings(await openDatabase(), info.os);
        if (!live) return;
        setShortcut(settings.captureShortcut);
        const exists = await captureExists();
        if (live) setHasCapture(exists);
      } catch (failure) {
        if (live) setError(errorText(failure));
      }
    })();
    const stop = onEvent("captures-changed", () => void checkCaptures());
    return () => {
      live = false;
      stop();
    };
  }, []);

  // While the OS refuses screen recording, look again now and then: the user grants it in another app.
  useEffect(() => {
    if (permission !== "denied") return;
    const timer = setInterval(() => {
      nativeBridge.screenPermission().then(setPermission, () => {
        // A failed look changes nothing; the next one may answer.
      });
    }, PERMISSION_POLL_MS);
    return () => clearInterval(timer);
  }, [permission]);

  const finish = async () => {
    if (finishing) return;
    setFinishing(true);
    try {
      await saveSetting(await openDatabase(), "onboarded", "true");
    } catch (failure) {
      showToast({ text: errorText(failure), tone: "err" });
    }
    onDone();
  };

  const view = welcomeView({ model, permission, os, hasCapture });
  const device = os === "macos" ? "Mac" : "computer";

  const content = (step: StepView) => {
    switch (step.id) {
      case "download":
        if (view.ready) return <p class="step-text">Installed and checked. It works offline from now on.</p>;
        return (
          <>
            <p class="step-text">
              {model && model.size > 0 ? `A one-time download of ${gigabytes(model.size)}.` : "A one-time download."}{" "}
              It's what turns the text it reads into headings, lists and tables. The file comes from Hugging Face
              (Qwen3-4B-Instruct-2507, Q4_K_M).
            </p>
            {running ? (
              <div class="welcome-progress">
                <ProgressBar value={progress && downloadPercent(progress)} label="Model download" />
                <span class="welcome-progress-text">{progressLine(progress)}</span>
              </div>
            ) : (
              <button type="button" class="button button-primary" onClick={() => void download()}>
                <Icon name="download" />
                <span>{downloadError !== null ? "Try again" : "Download"}</span>
              </button>
            )}
            {downloadError !== null && (
              <p class="step-error" role="alert">
                {downloadError}
              </p>
            )}
          </>
        );
      case "permission":
        if (step.done) return null;
        return (
          <button
            type="button"
            class="button"
            onClick={() =>
              nativeBridge
                .openScreenSettings()
                .catch((failure: unknown) => showToast({ text: errorText(failure), tone: "err" }))
            }
          >
            <Icon name="external" />
            <span>Open System Settings</span>
          </button>
        );
      case "try":
        if (step.done) return <p class="step-text">That's it. Your captures are in the Captures list.</p>;
        return (
          <p class="step-text">
            Press {shortcut ? <KeyCaps accelerator={shortcut} os={os} /> : "the shortcut"} and drag over any text on
            screen. This window works too.
            {!view.ready && " Until the model is here, you get a quick layout."}
          </p>
        );
    }
  };

  return (
    <div class="welcome" data-drag-region>
      <div class="welcome-column">
        <img class="welcome-icon" src={appIcon} width={72} height={72} alt="" draggable={false} />
        <h1 class="welcome-title">Welcome to Lumiscribe</h1>
        <p class="welcome-lead">
          Copy text from anything on your screen. It's read right here on your {device}, never uploaded.
        </p>
        <ol class="welcome-steps">
          {view.steps.map((step) => (
            <li
              key={step.id}
              class="welcome-step"
              data-step={step.id}
              data-state={step.done ? "done" : step.active ? "active" : "waiting"}
              aria-current={step.active ? "step" : undefined}
            >
              <span class="step-marker" aria-hidden="true">
                {step.done ? <Icon name="check" /> : step.number}
              </span>
              <div class="step-body">
                <h2 class="step-title">
                  {TITLES[step.id]}
                  {step.done && <span class="visually-hidden"> (done)</span>}
                </h2>
                {content(step)}
              </div>
            </li>
          ))}
        </ol>
        <footer class="welcome-footer">
          {view.quiet && (
            <button type="button" class="button button-quiet" onClick={() => void finish()}>
              {view.quiet}
            </button>
          )}
          <button
            type="button"
            class="button button-primary welcome-start"
            disabled={!view.primaryEnabled}
            onClick={() => void finish()}
          >
            <span>{view.primary}</span>
            <Icon name="arrowRight" />
          </button>
        </footer>
      </div>
    </div>
  );
}
