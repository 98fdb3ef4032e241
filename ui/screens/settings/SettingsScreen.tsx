// The settings section of the main window: shortcuts, default format, cleaners, retention, launch at login, the
// reading model and the about row. Shortcuts are stored only once the native side has registered both of them.

import type { ComponentChildren } from "preact";
import { useEffect, useId, useRef, useState } from "preact/hooks";
import "../../styles/settings.css";
import {
  errorText,
  nativeBridge,
  type AppInfo,
  type DownloadProgress,
  type ModelStatus,
  type ShortcutConflict,
} from "../../native/bridge";
import { emitEvent, onEvent } from "../../native/events";
import type { Format } from "../../render/render";
import { autostart, openUrl } from "../../native/shell";
import { deleteAllCaptures } from "../../store/captures";
import { openDatabase } from "../../native/database";
import type { DatabaseHandle } from "../../store/database";
import { countExpired, purgeExpired } from "../../store/retention";
import {
  loadSettings,
  retentionOptions,
  saveSetting,
  type CleanerId,
  type RetentionDays,
  type Settings,
} from "../../store/settings";
import { CleanerList } from "../shared/CleanerList";
import { ConfirmSheet } from "../shared/ConfirmSheet";
import { FORMAT_INFO, FORMAT_OPTIONS } from "../shared/formats";
import { Icon } from "../shared/Icon";
import { ProgressBar } from "../shared/ProgressBar";
import { reportError } from "../shared/report";
import { Segmented } from "../shared/Segmented";
import { Spinner } from "../shared/Spinner";
import { Switch } from "../shared/Switch";
import type { ShowToast } from "../shared/ToastHost";
import {
  CLEANING_NOTE,
  conflictText,
  DELETE_ALL_BODY,
  deletedAllToast,
  downloadLabel,
  downloadRunning,
  missingModelHint,
  osName,
  PRIVACY_URL,
  progressPercent,
  progressText,
  purgedToast,
  retentionQuestion,
  trayHint,
} from "./settings";
import { ShortcutRecorder } from "./ShortcutRecorder";
import { validateAccelerator } from "./shortcut";

export interface SettingsScreenProps {
  /** Banner text handed over by the route (a shortcut that could not be registered at start). */
  error?: string;
  showToast: ShowToast;
}

type Action = ShortcutConflict["action"];

interface Shortcuts {
  captureShortcut: string;
  collectShortcut: string;
}

const ACTIONS: readonly { action: Action; key: keyof Shortcuts; label: string; row: string; hint: string }[] = [
  {
    action: "capture",
    key: "captureShortcut",
    label: "Capture",
    row: "Capture text",
    hint: "Drag over anything on screen.",
  },
  {
    action: "collect",
    key: "collectShortcut",
    label: "Collect",
    row: "Collect session",
    hint: "Gather several areas into one document.",
  },
];

interface PendingRetention {
  days: RetentionDays;
  expired: number;
}

function isProgress(payload: unknown): payload is DownloadProgress {
  if (!payload || typeof payload !== "object") return false;
  const { received, total, phase } = payload as Record<string, unknown>;
  return typeof received === "number" && typeof total === "number" && typeof phase === "string";
}

function Group({ title, children }: { title: string; children: ComponentChildren }) {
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

function Row({ label, hint, children }: { label: string; hint?: string; children?: ComponentChildren }) {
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

export function SettingsScreen({ error, showToast }: SettingsScreenProps) {
  const [db, setDb] = useState<DatabaseHandle | null>(null);
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [edited, setEdited] = useState<Settings | null>(null);
  const [conflicts, setConflicts] = useState<ShortcutConflict[]>([]);
  const [recorderErrors, setRecorderErrors] = useState<Partial<Record<Action, string>>>({});
  const [savingShortcuts, setSavingShortcuts] = useState(false);
  const [model, setModel] = useState<ModelStatus | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [downloadError, setDownloadError] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [generalError, setGeneralError] = useState<string | null>(null);
  const [pendingRetention, setPendingRetention] = useState<PendingRetention | null>(null);
  const [confirmDeleteAll, setConfirmDeleteAll] = useState(false);

  const mounted = useRef(true);
  const editedRef = useRef<Settings | null>(null);
  // The last pair the native side registered without a conflict: what a cancelled recording or a conflict restores.
  const saved = useRef<Shortcuts | null>(null);
  const downloadBusy = useRef(false);

  const edit = (change: Partial<Settings>) => {
    if (!editedRef.current) return;
    editedRef.current = { ...editedRef.current, ...change };
    setEdited(editedRef.current);
  };

  const fail = (failure: unknown, context: string) => {
    reportError(failure, context);
    if (mounted.current) setGeneralError(errorText(failure));
  };

  useEffect(() => {
    mounted.current = true;
    const stopProgress = onEvent("model-progress", (payload) => {
      if (mounted.current && isProgress(payload)) setProgress(payload);
    });
    (async () => {
      try {
        const [handle, appInfo] = await Promise.all([openDatabase(), nativeBridge.appInfo()]);
        const loaded = await loadSettings(handle, appInfo.os);
        try {
          // The desktop's own autostart entry is the truth; the stored flag only stands in when it can't be asked.
          loaded.launchAtLogin = await autostart.isEnabled();
        } catch {
          // Keep the stored flag.
        }
        if (!mounted.current) return;
        saved.current = { captureShortcut: loaded.captureShortcut, collectShortcut: loaded.collectShortcut };
        editedRef.current = loaded;
        setDb(handle);
        setInfo(appInfo);
        setEdited(loaded);
      } catch (failure) {
        fail(failure, "loading the settings");
        return;
      }
      try {
        const status = await nativeBridge.modelStatus();
        if (mounted.current) setModel(status);
      } catch (failure) {
        fail(failure, "model_status");
      }
    })();
    return () => {
      mounted.current = false;
      stopProgress();
    };
  }, []);

  // ---- Shortcuts ----

  /** Registers the last saved pair again, which also ends a pause. */
  const registerSaved = async (showAnswer: boolean) => {
    const last = saved.current;
    if (!last) return;
    try {
      const answer = (await nativeBridge.setShortcuts(last.captureShortcut, last.collectShortcut)) ?? [];
      if (showAnswer && mounted.current) setConflicts(answer);
    } catch (failure) {
      if (showAnswer) fail(failure, "set_shortcuts");
      else reportError(failure, "set_shortcuts");
    }
  };

  const startRecording = (action: Action) => {
    setRecorderErrors((errors) => ({ ...errors, [action]: undefined }));
    nativeBridge.pauseShortcuts().catch((failure: unknown) => reportError(failure, "pause_shortcuts"));
  };

  const commitShortcut = async (action: Action, accelerator: string) => {
    const current = editedRef.current;
    const last = saved.current;
    if (!current || !last || !db) return;
    const key = action === "capture" ? "captureShortcut" : "collectShortcut";
    edit({ [key]: accelerator });
    const next: Shortcuts = {
      captureShortcut: editedRef.current!.captureShortcut,
      collectShortcut: editedRef.current!.collectShortcut,
    };
    const invalid: Partial<Record<Action, string>> = {};
    for (const each of ACTIONS) {
      const message = validateAccelerator(next[each.key]);
      if (message) invalid[each.action] = message;
    }
    setRecorderErrors(invalid);
    if (Object.keys(invalid).length > 0) {
      // The other shortcut as stored cannot be registered: keep the pair that works and say which one to fix.
      edit({ ...last });
      await registerSaved(true);
      return;
    }

    setSavingShortcuts(true);
    try {
      let answer: ShortcutConflict[];
      try {
        answer = (await nativeBridge.setShortcuts(next.captureShortcut, next.collectShortcut)) ?? [];
      } catch (failure) {
        edit({ ...last });
        fail(failure, "set_shortcuts");
        await registerSaved(false);
        return;
      }
      if (mounted.current) setConflicts(answer);
      if (answer.length > 0) {
        await registerSaved(false);
        edit({ ...saved.current! });
        return;
      }
      saved.current = next;
      try {
        await saveSetting(db, "captureShortcut", next.captureShortcut);
        await saveSetting(db, "collectShortcut", next.collectShortcut);
        void emitEvent("settings-changed");
      } catch (failure) {
        fail(failure, "saving the shortcuts");
      }
    } finally {
      if (mounted.current) setSavingShortcuts(false);
    }
  };

  // ---- Stored choices ----

  const store = async (key: "defaultFormat" | "cleaners" | "launchAtLogin", value: Format | CleanerId[] | boolean) => {
    if (!db) return;
    try {
      await saveSetting(db, key, value);
      void emitEvent("settings-changed");
    } catch (failure) {
      fail(failure, `saving ${key}`);
    }
  };

  const chooseFormat = (format: Format) => {
    edit({ defaultFormat: format });
    void store("defaultFormat", format);
  };

  const chooseCleaners = (cleaners: CleanerId[]) => {
    edit({ cleaners });
    void store("cleaners", cleaners);
  };

  const applyRetention = async (days: RetentionDays) => {
    setPendingRetention(null);
    if (!db) return;
    edit({ retentionDays: days });
    try {
      await saveSetting(db, "retentionDays", days);
      void emitEvent("settings-changed");
      const deleted = await purgeExpired(db, days);
      if (deleted > 0) {
        void emitEvent("captures-changed");
        showToast({ text: purgedToast(deleted) });
      }
    } catch (failure) {
      fail(failure, "changing the retention");
    }
  };

  const chooseRetention = async (days: RetentionDays) => {
    if (!db || days === editedRef.current?.retentionDays) return;
    try {
      const expired = await countExpired(db, days);
      if (expired > 0) setPendingRetention({ days, expired });
      else await applyRetention(days);
    } catch (failure) {
      fail(failure, "counting expired captures");
    }
  };

  const deleteAll = async () => {
    setConfirmDeleteAll(false);
    if (!db) return;
    try {
      const deleted = await deleteAllCaptures(db);
      void emitEvent("captures-changed");
      showToast({ text: deletedAllToast(deleted) });
    } catch (failure) {
      fail(failure, "deleting all captures");
    }
  };

  const changeLaunchAtLogin = async (on: boolean) => {
    try {
      if (on) await autostart.enable();
      else await autostart.disable();
    } catch (failure) {
      // An expected refusal (no autostart folder, no permission): the user reads it, no report is made.
      if (mounted.current) setGeneralError(`Couldn't change this: ${errorText(failure)}`);
      return;
    }
    edit({ launchAtLogin: on });
    setGeneralError(null);
    await store("launchAtLogin", on);
  };

  // ---- Reading model ----

  const download = async () => {
    if (downloadBusy.current) return;
    downloadBusy.current = true;
    setDownloading(true);
    setDownloadError(null);
    try {
      const status = await nativeBridge.downloadModel();
      if (mounted.current) setModel(status);
    } catch (failure) {
      // Network and verification failures are shown under the row; they are not faults of the program.
      if (mounted.current) {
        setDownloadError(errorText(failure));
        setProgress(null);
      }
      try {
        const status = await nativeBridge.modelStatus();
        if (mounted.current) setModel(status);
      } catch (again) {
        reportError(again, "model_status");
      }
    } finally {
      downloadBusy.current = false;
      if (mounted.current) setDownloading(false);
    }
  };

  const openDocuments = () => {
    nativeBridge.openDocuments().catch((failure: unknown) => fail(failure, "open_documents"));
  };

  const openPrivacy = () => {
    openUrl(PRIVACY_URL).catch((failure: unknown) => fail(failure, "opening the privacy page"));
  };

  // ---- Layout ----

  const banners = (
    <>
      {error && (
        <div class="banner banner-error" role="alert" data-banner="route">
          <Icon name="alert" />
          <span>{error}</span>
        </div>
      )}
      {generalError && (
        <div class="banner banner-error" role="alert" data-banner="general">
          <Icon name="alert" />
          <span>{generalError}</span>
        </div>
      )}
    </>
  );

  const os = info?.os;
  const running = downloadRunning(downloading, progress, model);
  const ready = model?.state === "ready";

  const modelControl = ready ? (
    <span class="badge badge-ready">
      <Icon name="check" />
      <span> Ready</span>
    </span>
  ) : running ? (
    progress ? (
      <div class="model-progress">
        <ProgressBar value={progressPercent(progress)} label="Model download" />
        <span class="model-progress-text">{progressText(progress)}</span>
      </div>
    ) : (
      <button type="button" class="button button-primary" disabled aria-busy="true">
        <Spinner />
        {downloadLabel(model, downloadError !== null)}
      </button>
    )
  ) : (
    <button type="button" class="button button-primary" onClick={() => void download()}>
      <Icon name="download" />
      {downloadLabel(model, downloadError !== null)}
    </button>
  );

  return (
    <div class="settings">
      <header class="settings-header" data-drag-region>
        <h1>Settings</h1>
      </header>
      <div class="settings-scroll">
        {banners}
        {edited && (
          <>
            <Group title="Shortcuts">
              {ACTIONS.map((each) => (
                <Row key={each.action} label={each.row} hint={each.hint}>
                  <ShortcutRecorder
                    label={each.label}
                    value={edited[each.key]}
                    os={os}
                    error={recorderErrors[each.action]}
                    busy={savingShortcuts}
                    onStart={() => startRecording(each.action)}
                    onInvalid={(message) => setRecorderErrors((errors) => ({ ...errors, [each.action]: message }))}
                    onCommit={(accelerator) => void commitShortcut(each.action, accelerator)}
                    onAbandon={() => void registerSaved(mounted.current)}
                  />
                </Row>
              ))}
              {conflicts.map((conflict, i) => (
                <p key={i} class="settings-conflict" role="alert">
                  {conflictText(conflict)}
                </p>
              ))}
            </Group>

            <Group title="Copying">
              <Row label="Copy new captures as" hint={FORMAT_INFO[edited.defaultFormat].hint}>
                <Segmented
                  options={FORMAT_OPTIONS}
                  value={edited.defaultFormat}
                  onChange={chooseFormat}
                  label="Default format"
                />
              </Row>
            </Group>

            <Group title="Cleaning">
              <CleanerList value={edited.cleaners} onChange={chooseCleaners} />
              <p class="settings-note">{CLEANING_NOTE}</p>
            </Group>

            <Group title="Documents">
              <Row
                label="Read a document"
                hint="PDF, Word, PowerPoint, Markdown, plain text or RTF. Also in the menu bar."
              >
                <button type="button" class="button" onClick={openDocuments}>
                  <Icon name="file" />
                  <span> Open Documents</span>
                </button>
              </Row>
            </Group>

            <Group title="Captures">
              <Row label="Keep captures for" hint="Pinned captures are always kept.">
                <select
                  class="select"
                  aria-label="Timeline retention"
                  value={String(edited.retentionDays)}
                  onChange={(event) => {
                    const choice = Number(event.currentTarget.value) as RetentionDays;
                    // The list keeps showing the stored period until the new one has been applied.
                    event.currentTarget.value = String(editedRef.current?.retentionDays ?? edited.retentionDays);
                    void chooseRetention(choice);
                  }}
                >
                  {retentionOptions.map((option) => (
                    <option key={option.days} value={String(option.days)}>
                      {option.label}
                    </option>
                  ))}
                </select>
              </Row>
              <Row label="Delete captures" hint="Removes everything except pinned captures.">
                <button type="button" class="button button-danger-quiet" onClick={() => setConfirmDeleteAll(true)}>
                  Delete…
                </button>
              </Row>
            </Group>

            <Group title="General">
              <Row label="Open at login" hint={trayHint(os)}>
                <Switch
                  checked={edited.launchAtLogin}
                  onChange={(on) => void changeLaunchAtLogin(on)}
                  label="Launch at login"
                />
              </Row>
            </Group>

            <Group title="Reading model">
              {ready ? (
                <Row label="Installed and verified" hint={`${model.id}, ${model.version}. Works offline.`}>
                  {modelControl}
                </Row>
              ) : (
                <Row label="Not installed" hint={missingModelHint(model)}>
                  {modelControl}
                </Row>
              )}
              {downloadError && (
                <p class="settings-row-error" role="alert">
                  {downloadError}
                </p>
              )}
            </Group>

            <Group title="About">
              <Row
                label={`Lumiscribe ${info?.version ?? ""}`}
                hint={`${osName(os)}. What you capture never leaves this device.`}
              >
                <button type="button" class="button button-quiet" onClick={openPrivacy}>
                  <span>Privacy </span>
                  <Icon name="external" />
                </button>
              </Row>
            </Group>
          </>
        )}
      </div>
      {pendingRetention && (
        <ConfirmSheet
          {...retentionQuestion(pendingRetention.days, pendingRetention.expired)}
          confirmLabel="Delete and save"
          danger
          onConfirm={() => void applyRetention(pendingRetention.days)}
          onCancel={() => setPendingRetention(null)}
        />
      )}
      {confirmDeleteAll && (
        <ConfirmSheet
          title="Delete all captures?"
          body={DELETE_ALL_BODY}
          confirmLabel="Delete"
          danger
          onConfirm={() => void deleteAll()}
          onCancel={() => setConfirmDeleteAll(false)}
        />
      )}
    </div>
  );
}
