// The floating result panel: the stored capture as it will paste, the format tabs, copying again, and the way to the
// capture in the main window. Cleaning controls will sit in the header beside "Show in Captures".

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import "../../styles/panel.css";
import { errorText, nativeBridge } from "../../native/bridge";
import { copyCaptures } from "../../actions/copy";
import { renderParts, type Format } from "../../render/render";
import { captureTitle, getCapture, partsOf, type Capture, type PartsVersion } from "../../store/captures";
import { openDatabase } from "../../native/database";
import { readSetting } from "../../store/settings";
import { sheetIsOpen } from "../shared/ConfirmSheet";
import { FORMAT_INFO } from "../shared/formats";
import { FormatTabs } from "../shared/FormatTabs";
import { Icon } from "../shared/Icon";
import { KeyCaps } from "../shared/KeyCaps";
import { Preview } from "../shared/Preview";
import { reportError } from "../shared/report";
import { StateView } from "../shared/StateView";
import { VersionControl } from "../shared/VersionControl";
import {
  autoCopyStatus,
  copiedStatus,
  metaLine,
  panelKeyAction,
  parseAutoCopy,
  storedFormat,
  UNAVAILABLE_SENTENCE,
  type PanelStatus,
} from "./panel";

const COPIED_FLASH_MS = 1400;
// The panel's own copy keys are Control+C on Linux and Windows and Command+C on macOS.
const COPY_ACCELERATOR = "CommandOrControl+C";

type Loaded = { state: "loading" } | { state: "unavailable"; sentence: string } | { state: "ready"; capture: Capture };

function closePanel(): void {
  nativeBridge.closeWindow("panel").catch((error: unknown) => reportError(error, "close_window"));
}

export function Panel({ captureId }: { captureId: number }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [format, setFormat] = useState<Format>("plain");
  const [version, setVersion] = useState<PartsVersion>("cleaned");
  const [status, setStatus] = useState<PanelStatus | null>(null);
  const [os, setOs] = useState<string | undefined>(undefined);
  const [copies, setCopies] = useState(0);
  const [flash, setFlash] = useState(false);
  const copying = useRef(false);

  const capture = loaded.state === "ready" ? loaded.capture : null;
  const shownVersion: PartsVersion = capture?.cleaned ? version : "original";

  useEffect(() => {
    let mounted = true;
    (async () => {
      try {
        const [[db, found], info] = await Promise.all([
          openDatabase().then(async (handle) => [handle, await getCapture(handle, captureId)] as const),
          nativeBridge.appInfo(),
        ]);
        if (!mounted) return;
        setOs(info?.os);
        if (!found) {
          setLoaded({ state: "unavailable", sentence: UNAVAILABLE_SENTENCE });
          return;
        }
        const chosen = storedFormat(found);
        const outcome = parseAutoCopy(await readSetting(db, "lastAutoCopy"), found.id);
        if (!mounted) return;
        setFormat(chosen);
        // Until the cleaners arrive, a capture whose copy was left to them has not been copied.
        if (outcome) setStatus(autoCopyStatus(outcome, chosen));
        setLoaded({ state: "ready", capture: found });
      } catch (error) {
        reportError(error, "loading the result panel");
        if (mounted) setLoaded({ state: "unavailable", sentence: errorText(error) });
      }
    })();
    return () => {
      mounted = false;
    };
  }, [captureId]);

  useEffect(() => {
    if (copies === 0) return;
    setFlash(true);
    const timer = setTimeout(() => setFlash(false), COPIED_FLASH_MS);
    return () => clearTimeout(timer);
  }, [copies]);

  const copy = async (target: Capture | null = capture, chosenVersion: PartsVersion = shownVersion) => {
    if (!target || copying.current) return;
    copying.current = true;
    try {
      const result = await copyCaptures([target], format, chosenVersion);
      if (result.copied) {
        setStatus(copiedStatus(format, chosenVersion, target.cleaned !== null));
        setCopies((n) => n + 1);
      } else {
        setStatus({ tone: "err", text: result.message });
      }
    } catch (error) {
      reportError(error, "copying from the panel");
      setStatus({ tone: "err", text: errorText(error) });
    } finally {
      copying.current = false;
    }
  };

  const showInCaptures = async () => {
    if (!capture) return;
    try {
      await nativeBridge.openMain(`timeline?select=${capture.id}`);
      closePanel();
    } catch (error) {
      setStatus({ tone: "err", text: errorText(error) });
    }
  };

  const actions = useRef({ copy, showInCaptures, setFormat });
  actions.current = { copy, showInCaptures, setFormat };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (sheetIsOpen() || event.defaultPrevented) return;
      const focused = document.activeElement;
      const action = panelKeyAction(event, {
        hasTextSelection: (window.getSelection()?.toString() ?? "") !== "",
        focusOnButton: focused instanceof HTMLButtonElement,
      });
      if (!action) return;
      event.preventDefault();
      if (action.kind === "close") closePanel();
      else if (action.kind === "copy") void actions.current.copy();
      else if (action.kind === "show-in-captures") void actions.current.showInCaptures();
      else actions.current.setFormat(action.format);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const rendering = useMemo(
    () => (capture ? renderParts(partsOf(capture, shownVersion), format) : null),
    [capture, shownVersion, format],
  );

  if (loaded.state === "loading") {
    return <div class="panel card is-loading" aria-busy="true" />;
  }
  if (loaded.state === "unavailable" || !capture || !rendering) {
    return (
      <div class="panel card is-unavailable">
        <StateView
          role="alert"
          headline="This capture isn't available"
          sentence={loaded.state === "unavailable" ? loaded.sentence : UNAVAILABLE_SENTENCE}
          action={{ label: "Close", onClick: closePanel }}
        />
      </div>
    );
  }

  const title = captureTitle(capture);
  const name = FORMAT_INFO[format].name;
  return (
    <div class="panel card">
      <header class="panel-header" data-drag-region>
        <div class={status ? `status-chip tone-${status.tone}` : "status-chip"} role="status">
          {status ? <Icon name={status.tone === "ok" ? "check" : "alert"} /> : null}
          <span>{status ? status.text : "Ready to copy"}</span>
        </div>
        <div class="panel-actions">
          <button
            type="button"
            class="icon-button"
            aria-label="Show in Captures"
            title="Show in Captures"
            onClick={() => void showInCaptures()}
          >
            <Icon name="layers" />
          </button>
          <button type="button" class="icon-button" aria-label="Close" title="Close" onClick={closePanel}>
            <Icon name="close" />
          </button>
        </div>
      </header>
      <div class="panel-title" data-drag-region>
        <h1 title={title}>{title}</h1>
        <p class="panel-meta">{metaLine(capture)}</p>
      </div>
      {capture.cleaned && (
        <div class="panel-version">
          <VersionControl value={version} onChange={setVersion} />
        </div>
      )}
      <div class="panel-tabs">
        <FormatTabs value={format} onChange={setFormat} controls="panel-preview" />
      </div>
      <div id="panel-preview" class="panel-body" role="tabpanel" aria-label={`${name} preview`}>
        <Preview rendering={rendering} />
      </div>
      <footer class="panel-footer">
        <button type="button" class="button button-primary panel-copy" onClick={() => void copy()}>
          {flash ? (
            <>
              <Icon name="check" />
              <span> Copied</span>
            </>
          ) : (
            <>
              <span>Copy {name}</span>
              <KeyCaps accelerator={COPY_ACCELERATOR} os={os} variant="on-accent" />
            </>
          )}
        </button>
      </footer>
    </div>
  );
}
