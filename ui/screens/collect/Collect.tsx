// The floating collect window: areas captured one after another, kept in order as one stored session, copied as
// one document.

import "../../styles/collect.css";
import { CleanButton } from "../shared/CleanButton";
import { CleaningProgressView, StatusChip } from "../shared/CleaningViews";
import { ConfirmSheet } from "../shared/ConfirmSheet";
import { FORMAT_OPTIONS } from "../shared/formats";
import { Icon } from "../shared/Icon";
import { COPY_ACCELERATOR } from "../shared/accelerator";
import { KeyCaps } from "../shared/KeyCaps";
import { Segmented } from "../shared/Segmented";
import { AreaList } from "./AreaList";
import { chipStatus, discardBody, refiningChip } from "./collect";
import { useCollect } from "./useCollect";

export function Collect() {
  const model = useCollect();
  const { areas, cleaning } = model;
  const progress = cleaning.cleaning;
  const count = areas.length;
  const refining = refiningChip(areas);
  // Only final areas are cleaned: a refinement arriving later would make the cleaned version stale.
  const waitsForModel = refining !== null && cleaning.active.length > 0;

  return (
    <div class="collect card" role="dialog" aria-label="Collect session">
      <header class="card-header" data-drag-region>
        <StatusChip
          busy={model.saveFailed ? null : refining}
          status={chipStatus(count, model.saveFailed)}
          idle="Collecting"
        />
        <div class="card-actions">
          <CleanButton value={cleaning.chosen} onChange={cleaning.choose} disabled={progress !== null} />
          <button
            type="button"
            class="icon-button"
            aria-label="Discard session"
            title="Discard session"
            disabled={count === 0}
            onClick={model.askDiscard}
          >
            <Icon name="trash" />
          </button>
          <button type="button" class="icon-button" aria-label="Close" title="Done" onClick={() => void model.close()}>
            <Icon name="check" />
          </button>
        </div>
      </header>
      <div class="collect-intro" data-drag-region>
        <h1>Collect</h1>
        <p>Each area joins one document, in this order.</p>
      </div>
      <div class="collect-format">
        <Segmented
          options={FORMAT_OPTIONS}
          value={model.format}
          onChange={model.setFormat}
          label="Output format"
          full
        />
      </div>
      <div class="collect-body">
        <AreaList
          areas={areas}
          onMove={model.move}
          onRemove={model.remove}
          onAdd={model.addArea}
          shortcut={model.shortcut}
          os={model.os}
        />
      </div>
      {progress && (
        <div class="collect-cleaning">
          <CleaningProgressView progress={progress} onStop={cleaning.stop} />
        </div>
      )}
      <footer class="collect-footer">
        <button type="button" class="button collect-add" disabled={progress !== null} onClick={model.addArea}>
          <Icon name="plus" />
          <span> Add area</span>
        </button>
        <button
          type="button"
          class="button button-primary collect-copy"
          disabled={count === 0 || progress !== null || waitsForModel}
          title={waitsForModel ? "Cleaning starts once the model has refined every area" : undefined}
          onClick={() => void model.copyAll()}
        >
          <span>{cleaning.active.length > 0 ? "Clean and copy" : "Copy all"}</span>
          <KeyCaps accelerator={COPY_ACCELERATOR} os={model.os} variant="on-accent" />
        </button>
      </footer>
      {model.confirming && (
        <ConfirmSheet
          title="Discard this session?"
          body={discardBody(count)}
          confirmLabel="Discard"
          danger
          onConfirm={() => void model.discard()}
          onCancel={model.cancelDiscard}
        />
      )}
    </div>
  );
}
