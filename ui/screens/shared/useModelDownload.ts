// The reading model's download as the settings and welcome screens run it: the status, the live progress of
// "model-progress" (also of a download another window started), and one download at a time.

import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, nativeBridge, type DownloadProgress, type ModelStatus } from "../../native/bridge";
import { onEvent } from "../../native/events";
import { asProgress, downloadRunning } from "./modelDownload";
import { reportError } from "./report";

export interface ModelDownload {
  /** The model's status; the screen asks for the first one when it opens. */
  model: ModelStatus | null;
  setModel: (status: ModelStatus) => void;
  progress: DownloadProgress | null;
  /** Why the last download failed, word for word; the screen may put other failures here too. */
  error: string | null;
  setError: (text: string | null) => void;
  running: boolean;
  download: () => Promise<void>;
}

export function useModelDownload(): ModelDownload {
  const [model, setModel] = useState<ModelStatus | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const live = useRef(true);
  const busy = useRef(false);

  const refresh = () =>
    nativeBridge.modelStatus().then(
      (status) => {
        if (live.current) setModel(status);
      },
      (failure: unknown) => reportError(failure, "model_status"),
    );

  useEffect(() => {
    live.current = true;
    const stop = onEvent("model-progress", (payload) => {
      const next = asProgress(payload);
      if (!next || !live.current) return;
      setProgress(next);
      // A download started in another window finishes without answering this one: ask for the outcome.
      if (next.phase === "ready") void refresh();
    });
    return () => {
      live.current = false;
      stop();
    };
  }, []);

  const download = async () => {
    if (busy.current) return;
    busy.current = true;
    setDownloading(true);
    setError(null);
    try {
      const status = await nativeBridge.downloadModel();
      if (live.current) setModel(status);
    } catch (failure) {
      // Network and verification failures are shown beside the download; they are not faults of the program.
      if (live.current) {
        setError(errorText(failure));
        setProgress(null);
      }
      // A failed download usually leaves a partial file behind; the status says so.
      await refresh();
    } finally {
      busy.current = false;
      if (live.current) setDownloading(false);
    }
  };

  return {
    model,
    setModel,
    progress,
    error,
    setError,
    running: downloadRunning(downloading, progress, model),
    download,
  };
}
