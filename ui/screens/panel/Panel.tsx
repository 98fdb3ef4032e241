// The floating result panel: the stored capture as it will paste, cleaning it, the format tabs, copying, and the way
// to the capture in the main window.

import "../../styles/panel.css";
import { captureTitle } from "../../store/captures";
import { CleanButton } from "../shared/CleanButton";
import { StatusChip } from "../shared/CleaningViews";
import { FORMAT_INFO } from "../shared/formats";
import { FormatTabs } from "../shared/FormatTabs";
import { Icon } from "../shared/Icon";
import { CopyButton, ResultBody } from "../shared/ResultParts";
import { Spinner } from "../shared/Spinner";
import { StateView } from "../shared/StateView";
import { useShownWhenDrawn } from "../shared/useShownWhenDrawn";
import { VersionBar } from "../shared/VersionControl";
import { metaLine, refinementNote } from "./panel";
import { closePanel, usePanel } from "./usePanel";

const CLEANING_NOTE = "Nothing is copied until it's done. The model runs on this device.";

export function Panel({ captureId }: { captureId: number }) {
  const {
    state,
    unavailable,
    os,
    cleaning,
    result,
    canCopy,
    refinement,
    offerRefined,
    canClean,
    showInCaptures,
    setUpModel,
  } = usePanel(captureId);
  // The window appears with the capture (or why it is unavailable), never with the empty loading card.
  useShownWhenDrawn(state !== "loading");
  const { capture, format, status } = result;

  if (state === "loading") {
    return <div class="panel card is-loading" aria-busy="true" />;
  }
  if (state === "unavailable" || !capture) {
    return (
      <div class="panel card is-unavailable">
        <StateView
          role="alert"
          headline="This capture isn't available"
          sentence={unavailable}
          action={{ label: "Close", onClick: closePanel }}
        />
      </div>
    );
  }

  const title = captureTitle(capture);
  const name = FORMAT_INFO[format].name;
  const progress = cleaning.cleaning;
  const stale = cleaning.stale(capture);
  const refining = refinement === "refining";
  const note = refinementNote(refinement);
  return (
    <div class="panel card">
      <header class="panel-header" data-drag-region>
        <StatusChip
          busy={progress ? "Cleaning" : refining && !status ? "Refining" : null}
          status={status}
          idle="Ready to copy"
        />
        <div class="panel-actions">
          <CleanButton
            value={cleaning.chosen}
            onChange={cleaning.choose}
            onApply={stale ? () => void result.clean({ copy: false }) : undefined}
            applyLabel={cleaning.active.length > 0 ? "Clean this capture" : "Show the original"}
            disabled={progress !== null || !canClean}
          />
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
        {note !== null && (
          <p class="panel-refine" data-refine={refinement} aria-live="polite">
            {refining && <Spinner />}
            <span>{note}</span>
            {refinement === "no-model" && (
              <button type="button" class="button button-quiet" onClick={() => void setUpModel()}>
                Set it up
              </button>
            )}
          </p>
        )}
      </div>
      {capture.cleaned && !progress && (
        <div class="panel-version">
          <VersionBar value={result.version} onChange={result.setVersion} report={capture.cleaned.report} />
        </div>
      )}
      <div class="panel-tabs">
        <FormatTabs value={format} onChange={result.setFormat} controls="panel-preview" />
      </div>
      <div id="panel-preview" class="panel-body" role="tabpanel" aria-label={`${name} preview`}>
        <ResultBody cleaning={cleaning} result={result} cleaningNote={CLEANING_NOTE} />
      </div>
      <footer class="panel-footer">
        <CopyButton
          result={result}
          os={os}
          disabled={!canCopy}
          class="panel-copy"
          qualifier={offerRefined ? "refined" : undefined}
        />
      </footer>
    </div>
  );
}
