// The error toast: the notice store's error message at the bottom right,
// cleared by its close button or 5 s after each new message (the same text
// shown again is a new message: its 5 s start again).

import { CircleAlert, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect } from "react";
import { useNoticeStore } from "../../lib/stores/noticeStore";

export const TOAST_MS = 5_000;

export function ErrorToast() {
  const message = useNoticeStore((s) => s.errorMessage);
  const serial = useNoticeStore((s) => s.errorSerial);

  useEffect(() => {
    if (message === null) return;
    const timer = setTimeout(() => {
      const now = useNoticeStore.getState();
      if (now.errorMessage === message && now.errorSerial === serial) now.clearError();
    }, TOAST_MS);
    return () => clearTimeout(timer);
  }, [message, serial]);

  return (
    <AnimatePresence>
      {message !== null && (
        <motion.div
          key="error-toast"
          role="alert"
          initial={{ opacity: 0, y: 20, scale: 0.95 }}
          animate={{ opacity: 1, y: 0, scale: 1 }}
          exit={{ opacity: 0, y: 20, scale: 0.95 }}
          transition={{ duration: 0.2 }}
          className="absolute right-4 bottom-4 z-40 flex max-w-sm items-start gap-2 rounded-xl border border-destructive/40 bg-popover p-3 text-sm shadow-xl"
        >
          <CircleAlert size={16} className="mt-0.5 shrink-0 text-destructive" aria-hidden="true" />
          <p className="min-w-0 flex-1 break-words text-foreground">{message}</p>
          <button
            type="button"
            aria-label="Dismiss error"
            onClick={() => useNoticeStore.getState().clearError()}
            className="h-5 w-5 shrink-0 rounded text-foreground-muted hover:bg-background-hover"
          >
            <X size={13} className="mx-auto" aria-hidden="true" />
          </button>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
