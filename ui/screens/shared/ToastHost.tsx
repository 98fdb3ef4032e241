// Wraps the whole page and offers `showToast` to every screen below it.

import { createContext, type ComponentChildren } from "preact";
import { useContext, useEffect, useState } from "preact/hooks";
import { Icon } from "./Icon";
import { ToastQueue, type Toast, type ToastRequest } from "./toasts";

export type ShowToast = (toast: ToastRequest) => void;

const ToastContext = createContext<ShowToast>(() => {});

export function useToast(): ShowToast {
  return useContext(ToastContext);
}

function ToastView({ toast, onAct }: { toast: Toast; onAct: () => void }) {
  const icon = toast.tone === "ok" ? "checkCircle" : toast.tone === "info" ? null : "alert";
  return (
    <div
      class={`toast tone-${toast.tone}${toast.leaving ? " is-leaving" : ""}`}
      role={toast.tone === "err" ? "alert" : "status"}
      data-toast-id={toast.id}
    >
      {icon && <Icon name={icon} class="toast-icon" />}
      <span class="toast-text">{toast.text}</span>
      {toast.action && (
        <button type="button" class="toast-action" onClick={onAct}>
          {toast.action.label}
        </button>
      )}
    </div>
  );
}

export function ToastHost({ children }: { children?: ComponentChildren }) {
  const [queue] = useState(() => new ToastQueue());
  const [toasts, setToasts] = useState<readonly Toast[]>([]);
  const [show] = useState<ShowToast>(() => (toast: ToastRequest) => {
    queue.show(toast);
  });

  useEffect(() => {
    const stop = queue.subscribe(setToasts);
    return () => {
      stop();
      queue.dispose();
    };
  }, [queue]);

  return (
    <ToastContext.Provider value={show}>
      {children}
      <div class="toast-stack" aria-live="polite">
        {toasts.map((toast) => (
          <ToastView key={toast.id} toast={toast} onAct={() => queue.act(toast.id)} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}
