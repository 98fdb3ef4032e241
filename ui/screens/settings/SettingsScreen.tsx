// The settings section of the main window: shortcuts, default format, cleaners, retention, launch at login, the
// reading model and the about row. Each choice is stored as it is made; shortcuts only once the native side has
// registered both of them.

import "../../styles/settings.css";
import { CleanerList } from "../shared/CleanerList";
import { ConfirmSheet } from "../shared/ConfirmSheet";
import { FORMAT_INFO, FORMAT_OPTIONS } from "../shared/formats";
import { Icon } from "../shared/Icon";
import { Segmented } from "../shared/Segmented";
import { Switch } from "../shared/Switch";
import type { ShowToast } from "../shared/ToastHost";
import { useModelDownload } from "../shared/useModelDownload";
import {
  addDesktopShortcutsQuestion,
  CLEANING_NOTE,
  DELETE_ALL_BODY,
  osName,
  retentionQuestion,
  STRUCTURE_HINTS,
  trayHint,
} from "./settings";
import { Banner, Group, ModelGroup, RetentionSelect, Row, ShortcutsGroup, StructureSelect } from "./SettingsParts";
import { useSettingsForm, useStoredChoices } from "./useSettingsForm";
import { useDesktopShortcuts } from "./useDesktopShortcuts";
import { useShortcutEditing } from "./useShortcutEditing";

export interface SettingsScreenProps {
  /** Banner text handed over by the route (a shortcut that could not be registered at start). */
  error?: string;
  showToast: ShowToast;
}

export function SettingsScreen({ error, showToast }: SettingsScreenProps) {
  const download = useModelDownload();
  const form = useSettingsForm(download);
  const shortcuts = useShortcutEditing(form);
  const desktop = useDesktopShortcuts(form, shortcuts.abandon);
  const choices = useStoredChoices(form, showToast);
  const { edited, info } = form;
  const os = info?.os;
  const pending = choices.pendingRetention;

  return (
    <div class="settings">
      <header class="settings-header" data-drag-region>
        <h1>Settings</h1>
      </header>
      <div class="settings-scroll">
        <Banner kind="route" text={error} />
        <Banner kind="general" text={form.generalError} />
        {edited && (
          <>
            <ShortcutsGroup edited={edited} os={os} shortcuts={shortcuts} desktop={desktop} />

            <Group title="Copying">
              <Row label="Copy new captures as" hint={FORMAT_INFO[edited.defaultFormat].hint}>
                <Segmented
                  options={FORMAT_OPTIONS}
                  value={edited.defaultFormat}
                  onChange={choices.chooseFormat}
                  label="Default format"
                />
              </Row>
              <Row label="Structure" hint={STRUCTURE_HINTS[edited.structure]}>
                <StructureSelect value={edited.structure} onChoose={choices.chooseStructure} />
              </Row>
            </Group>

            <Group title="Cleaning">
              <CleanerList value={edited.cleaners} onChange={choices.chooseCleaners} />
              <p class="settings-note">{CLEANING_NOTE}</p>
            </Group>

            <Group title="Documents">
              <Row
                label="Read a document"
                hint="PDF, Word, PowerPoint, Markdown, plain text or RTF. Also in the menu bar."
              >
                <button type="button" class="button" onClick={choices.openDocuments}>
                  <Icon name="file" />
                  <span> Open Documents</span>
                </button>
              </Row>
            </Group>

            <Group title="Captures">
              <Row label="Keep captures for" hint="Pinned captures are always kept.">
                <RetentionSelect
                  value={edited.retentionDays}
                  stored={() => form.latest()?.retentionDays ?? edited.retentionDays}
                  onChoose={(days) => void choices.chooseRetention(days)}
                />
              </Row>
              <Row label="Delete captures" hint="Removes everything except pinned captures.">
                <button type="button" class="button button-danger-quiet" onClick={() => choices.askDeleteAll(true)}>
                  Delete…
                </button>
              </Row>
            </Group>

            <Group title="General">
              <Row label="Open at login" hint={trayHint(os)}>
                <Switch
                  checked={edited.launchAtLogin}
                  onChange={(on) => void choices.changeLaunchAtLogin(on)}
                  label="Launch at login"
                />
              </Row>
            </Group>

            <ModelGroup download={download} />

            <Group title="About">
              <Row
                label={`Lumiscribe ${info?.version ?? ""}`}
                hint={`${osName(os)}. What you capture never leaves this device.`}
              >
                <button type="button" class="button button-quiet" onClick={choices.openPrivacy}>
                  <span>Privacy </span>
                  <Icon name="external" />
                </button>
              </Row>
            </Group>
          </>
        )}
      </div>
      {pending && (
        <ConfirmSheet
          {...retentionQuestion(pending.days, pending.expired)}
          confirmLabel="Delete and save"
          danger
          onConfirm={() => void choices.applyRetention(pending.days)}
          onCancel={choices.cancelRetention}
        />
      )}
      {desktop.asking && edited && (
        <ConfirmSheet
          {...addDesktopShortcutsQuestion(edited.captureShortcut, edited.collectShortcut)}
          confirmLabel="Add shortcuts"
          onConfirm={() => void desktop.add()}
          onCancel={() => desktop.ask(false)}
        />
      )}
      {choices.confirmingDeleteAll && (
        <ConfirmSheet
          title="Delete all captures?"
          body={DELETE_ALL_BODY}
          confirmLabel="Delete"
          danger
          onConfirm={() => void choices.deleteAll()}
          onCancel={() => choices.askDeleteAll(false)}
        />
      )}
    </div>
  );
}
