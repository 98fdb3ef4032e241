// The floating result panel: the stored capture as it will paste, cleaning it, the format tabs, copying, and the way
// to the capture in the main window.

import "../../styles/panel.css";
import { captureTitle } from "../../store/captures";
import { CleanButton } from "../shared/CleanButton";
import { StatusChip } from "../shared/CleaningViews";
import { Icon } from "../shared/Icon";
import { ResultView } from "../shared/ResultParts";
import { StateView } from "../shared/StateView";
import { useShownWhenDrawn } from "../shared/useShownWhenDrawn";
import { metaLine } from "./panel";
import { closePanel, usePanel } from "./usePanel";

const CLEANING_NOTE = "Nothing is copied until it's done. The model runs on this device.";

export function Panel({ captureId }: { captureId: number }) {
  const { state, unavailable, os, cleaning, result, refinement, offerRefined, canClean, showInCaptures, setUpModel } =
    usePanel(captureId);
  // The window appears with the capture (or why it is unavailable), never with the empty loading card.
  useShownWhenDrawn(state !== "loading");
  const { capture, status } = result;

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
  const progress = cleaning.cleaning;
  const stale = cleaning.stale(capture);
  const refining = refinement === "refining";
  return (
    <div class="panel card">
      <header class="card-header" data-drag-region>
        <StatusChip
          busy={progress ? "Cleaning" : refining && !status ? "Refining" : null}
          status={status}
          idle="Ready to copy"
        />
        <div class="card-actions">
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
      <ResultView
        title={title}
        meta={metaLine(capture)}
        refinement={refinement}
        refined="captures"
        onSetUp={() => void setUpModel()}
        cleaning={cleaning}
        result={result}
        cleaningNote={CLEANING_NOTE}
        os={os}
        qualifier={offerRefined ? "refined" : undefined}
        previewId="panel-preview"
      />
    </div>
  );
}
