// The floating documents window: drop or pick a file, watch it being read, and get it stored, copied and shown like
// a capture in the result panel.

import "../../styles/documents.css";
import { ACCEPTED_EXTENSIONS } from "../../import/kinds";
import { CleanButton } from "../shared/CleanButton";
import { StatusChip } from "../shared/CleaningViews";
import { Icon } from "../shared/Icon";
import { StateView } from "../shared/StateView";
import { DropTarget, ReadDocument, WorkingCard } from "./DocumentsParts";
import { useDocuments, type DocumentsModel } from "./useDocuments";

function Body({ model }: { model: DocumentsModel }) {
  const { view, result } = model;
  switch (view.state) {
    case "idle":
      return <DropTarget over={model.over} os={model.os} onChoose={model.chooseFile} />;
    case "no-model":
      return (
        <StateView
          role="alert"
          icon="download"
          headline="One more step"
          sentence="Lumiscribe needs its reading model before it can read documents. It's a one-time download that runs on this device."
          action={{ label: "Set it up", onClick: model.setUp }}
        />
      );
    case "working":
      return <WorkingCard view={view} onStop={model.reset} />;
    case "error":
      return (
        <StateView
          role="alert"
          headline={view.headline}
          sentence={view.sentence}
          action={{ label: "Choose another file", onClick: model.chooseAnother }}
          extra={
            <button type="button" class="button" onClick={model.reset}>
              Back
            </button>
          }
        />
      );
    case "done":
      return result.capture ? (
        <ReadDocument
          capture={result.capture}
          cleaning={model.cleaning}
          result={result}
          os={model.os}
          refinement={model.refinement}
          onSetUp={model.setUp}
        />
      ) : null;
  }
}

export function Documents() {
  const model = useDocuments();
  const { view, cleaning, result } = model;
  const working = view.state === "working";
  const shown = view.state === "done" ? result.capture : null;
  const progress = cleaning.cleaning;
  const refining = shown !== null && model.refinement === "refining";
  let chipBusy: string | null = null;
  if (progress) chipBusy = "Cleaning";
  else if (working) chipBusy = "Reading";
  else if (refining && !result.status) chipBusy = "Refining";
  let classes = `documents card is-${view.state}`;
  if (model.over) classes += " is-over";
  return (
    <div class={classes} role="dialog" aria-label="Documents" data-ready={model.loaded ? "" : undefined}>
      <input
        ref={model.fileInput}
        type="file"
        class="visually-hidden"
        accept={ACCEPTED_EXTENSIONS}
        tabIndex={-1}
        aria-hidden="true"
        onChange={(event) => model.readFiles(event.currentTarget.files)}
      />
      <header class="card-header" data-drag-region>
        <StatusChip busy={chipBusy} status={result.status} idle="Documents" />
        <div class="card-actions">
          <CleanButton
            value={cleaning.chosen}
            onChange={cleaning.choose}
            onApply={shown && cleaning.stale(shown) ? () => void result.clean({ copy: false }) : undefined}
            applyLabel={cleaning.active.length > 0 ? "Clean this document" : "Show the original"}
            disabled={progress !== null || working || refining}
          />
          {shown && (
            <>
              <button
                type="button"
                class="icon-button"
                aria-label="Read another document"
                title="Read another document"
                onClick={model.reset}
              >
                <Icon name="plus" />
              </button>
              <button
                type="button"
                class="icon-button"
                aria-label="Show in Captures"
                title="Show in Captures"
                onClick={() => void model.showInCaptures()}
              >
                <Icon name="layers" />
              </button>
            </>
          )}
          <button type="button" class="icon-button" aria-label="Close" title="Close" onClick={model.close}>
            <Icon name="close" />
          </button>
        </div>
      </header>
      <Body model={model} />
    </div>
  );
}
