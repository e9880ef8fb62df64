// A modal question over a dimmed backdrop with a cancel and a confirm button:
// the model screens' large-model and delete questions, the second engine's
// switch, and clearing the history. Escape and a click on the backdrop
// cancel; Cancel holds the focus when it opens, so Enter never confirms by
// accident.

import { AnimatePresence, motion } from "motion/react";
import { useEffect, useId, useRef, type ReactNode } from "react";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  /** shown left of the title */
  icon?: ReactNode;
  /** shown right of the title (a badge) */
  titleExtra?: ReactNode;
  /** the question's text */
  children: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  /** "danger" paints the confirm button red */
  tone?: "danger" | "primary";
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const { open, title, icon, titleExtra, children, confirmLabel, cancelLabel = "Cancel", tone = "primary" } = props;
  const titleId = useId();
  const bodyId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const onCancel = useRef(props.onCancel);
  onCancel.current = props.onCancel;

  useEffect(() => {
    if (!open) return;
    cancelRef.current?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        onCancel.current();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open]);

  return (
    <AnimatePresence>
      {open && (
        <motion.div
          className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6 backdrop-blur-sm"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.15 }}
          onMouseDown={(event) => {
            if (event.target === event.currentTarget) props.onCancel();
          }}
        >
          <motion.div
            role="dialog"
            aria-modal="true"
            aria-labelledby={titleId}
            aria-describedby={bodyId}
            className="surface w-full max-w-[420px] rounded-xl bg-popover p-5 text-popover-foreground shadow-2xl"
            initial={{ opacity: 0, scale: 0.96 }}
            animate={{ opacity: 1, scale: 1 }}
            exit={{ opacity: 0, scale: 0.96 }}
            transition={{ type: "spring", stiffness: 420, damping: 34 }}
          >
            <div className="flex items-center gap-2.5">
              {icon}
              <h2 id={titleId} className="text-base font-semibold">
                {title}
              </h2>
              {titleExtra}
            </div>
            <div id={bodyId} className="mt-3 text-sm leading-relaxed text-foreground-secondary">
              {children}
            </div>
            <div className="mt-5 flex justify-end gap-2">
              <button
                ref={cancelRef}
                type="button"
                className="rounded-lg px-3.5 py-1.5 text-sm font-medium text-foreground-secondary hover:bg-background-hover hover:text-foreground"
                onClick={props.onCancel}
              >
                {cancelLabel}
              </button>
              <button
                type="button"
                className={
                  tone === "danger"
                    ? "rounded-lg bg-destructive px-3.5 py-1.5 text-sm font-medium text-destructive-foreground hover:opacity-90"
                    : "rounded-lg bg-primary px-3.5 py-1.5 text-sm font-medium text-primary-foreground hover:bg-primary-hover"
                }
                onClick={props.onConfirm}
              >
                {confirmLabel}
              </button>
            </div>
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
