// The settings section's state, apart from the drawing: the loaded choices as the user edits them, and storing each
// choice as it is made (format, cleaners, retention, deleting captures, launch at login).

import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, nativeBridge, type AppInfo } from "../../native/bridge";
import { openDatabase } from "../../native/database";
import { emitEvent } from "../../native/events";
import { autostart, openUrl } from "../../native/shell";
import type { Format } from "../../render/render";
import { deleteAllCaptures } from "../../store/captures";
import type { DatabaseHandle } from "../../store/database";
import { countExpired, purgeExpired } from "../../store/retention";
import {
  loadSettings,
  saveSetting,
  type CleanerId,
  type RetentionDays,
  type Settings,
  type StructureMode,
} from "../../store/settings";
import { reportError } from "../shared/report";
import type { ShowToast } from "../shared/ToastHost";
import type { ModelDownload } from "../shared/useModelDownload";
import { deletedAllToast, PRIVACY_URL, purgedToast } from "./settings";

export interface SettingsForm {
  db: DatabaseHandle | null;
  info: AppInfo | null;
  /** The choices as shown; null until they are loaded. */
  edited: Settings | null;
  /** The latest choices, also between a change and its render. */
  latest: () => Settings | null;
  edit: (change: Partial<Settings>) => void;
  /** False once the section has gone; answers that arrive later change nothing. */
  isMounted: () => boolean;
  generalError: string | null;
  setGeneralError: (text: string | null) => void;
  /** Reports an unexpected failure and shows its text in the general banner. */
  fail: (failure: unknown, context: string) => void;
}

/** Loads the stored choices (the autostart entry decides launch at login), then the model's status. */
export function useSettingsForm(download: ModelDownload): SettingsForm {
  const [db, setDb] = useState<DatabaseHandle | null>(null);
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [edited, setEdited] = useState<Settings | null>(null);
  const [generalError, setGeneralError] = useState<string | null>(null);
  const mounted = useRef(true);
  const editedRef = useRef<Settings | null>(null);

  const fail = (failure: unknown, context: string) => {
    reportError(failure, context);
    if (mounted.current) setGeneralError(errorText(failure));
  };

  useEffect(() => {
    mounted.current = true;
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
        if (mounted.current) download.setModel(status);
      } catch (failure) {
        fail(failure, "model_status");
      }
    })();
    return () => {
      mounted.current = false;
    };
  }, []);

  return {
    db,
    info,
    edited,
    latest: () => editedRef.current,
    edit(change) {
      if (!editedRef.current) return;
      editedRef.current = { ...editedRef.current, ...change };
      setEdited(editedRef.current);
    },
    isMounted: () => mounted.current,
    generalError,
    setGeneralError,
    fail,
  };
}

interface PendingRetention {
  days: RetentionDays;
  expired: number;
}

export interface StoredChoices {
  chooseFormat: (format: Format) => void;
  chooseStructure: (mode: StructureMode) => void;
  chooseCleaners: (cleaners: CleanerId[]) => void;
  /** A shorter retention that would delete captures, waiting for the user's yes. */
  pendingRetention: PendingRetention | null;
  chooseRetention: (days: RetentionDays) => Promise<void>;
  applyRetention: (days: RetentionDays) => Promise<void>;
  cancelRetention: () => void;
  confirmingDeleteAll: boolean;
  askDeleteAll: (asking: boolean) => void;
  deleteAll: () => Promise<void>;
  changeLaunchAtLogin: (on: boolean) => Promise<void>;
  openDocuments: () => void;
  openPrivacy: () => void;
}

/** Each choice is stored as it is made, and the other windows are told. */
export function useStoredChoices(form: SettingsForm, showToast: ShowToast): StoredChoices {
  const [pendingRetention, setPendingRetention] = useState<PendingRetention | null>(null);
  const [confirmingDeleteAll, askDeleteAll] = useState(false);
  const { db, edit, fail } = form;

  const store = async (
    key: "defaultFormat" | "structure" | "cleaners" | "launchAtLogin",
    value: Format | StructureMode | CleanerId[] | boolean,
  ) => {
    if (!db) return;
    try {
      await saveSetting(db, key, value);
      void emitEvent("settings-changed");
    } catch (failure) {
      fail(failure, `saving ${key}`);
    }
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

  return {
    chooseFormat(format) {
      edit({ defaultFormat: format });
      void store("defaultFormat", format);
    },
    chooseStructure(mode) {
      edit({ structure: mode });
      void store("structure", mode);
    },
    chooseCleaners(cleaners) {
      edit({ cleaners });
      void store("cleaners", cleaners);
    },
    pendingRetention,
    async chooseRetention(days) {
      if (!db || days === form.latest()?.retentionDays) return;
      try {
        const expired = await countExpired(db, days);
        if (expired > 0) setPendingRetention({ days, expired });
        else await applyRetention(days);
      } catch (failure) {
        fail(failure, "counting expired captures");
      }
    },
    applyRetention,
    cancelRetention: () => setPendingRetention(null),
    confirmingDeleteAll,
    askDeleteAll,
    async deleteAll() {
      askDeleteAll(false);
      if (!db) return;
      try {
        const deleted = await deleteAllCaptures(db);
        void emitEvent("captures-changed");
        showToast({ text: deletedAllToast(deleted) });
      } catch (failure) {
        fail(failure, "deleting all captures");
      }
    },
    async changeLaunchAtLogin(on) {
      try {
        if (on) await autostart.enable();
        else await autostart.disable();
      } catch (failure) {
        // An expected refusal (no autostart folder, no permission): the user reads it, no report is made.
        if (form.isMounted()) form.setGeneralError(`Couldn't change this: ${errorText(failure)}`);
        return;
      }
      edit({ launchAtLogin: on });
      form.setGeneralError(null);
      await store("launchAtLogin", on);
    },
    openDocuments() {
      nativeBridge.openDocuments().catch((failure: unknown) => fail(failure, "open_documents"));
    },
    openPrivacy() {
      openUrl(PRIVACY_URL).catch((failure: unknown) => fail(failure, "opening the privacy page"));
    },
  };
}
