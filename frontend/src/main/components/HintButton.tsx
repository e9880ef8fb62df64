// A button with a hint drawn by the page, for buttons that change or go away
// under a pointer that does not move. The desktop's tooltip for a `title`
// is shown by WebKitGTK and follows the page only on the next pointer move:
// after a click that removes the button (Sign out) or changes its meaning
// (the sidebar's collapse button) it stays on screen with a stale text. This
// hint is part of the button: it hides on a press and goes with the button.

import { useEffect, useId, useRef, useState, type ButtonHTMLAttributes } from "react";
import { createPortal } from "react-dom";

/** How long the pointer rests on the button before the hint shows. */
export const HINT_DELAY_MS = 600;

export interface HintButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  hint: string;
  /** where the hint shows: under the button (above when there is no room), or to its right */
  placement?: "below" | "right";
}

/** The hint's place in the window, for a button at `box`. */
function hintPosition(
  box: Pick<DOMRect, "left" | "right" | "top" | "bottom">,
  placement: "below" | "right",
  viewport: { width: number; height: number },
): { left: number; top: number; above: boolean } {
  const gap = 6;
  if (placement === "right") return { left: box.right + gap, top: (box.top + box.bottom) / 2, above: false };
  const hintWidth = 264;
  const left = Math.max(gap, Math.min(box.left, viewport.width - hintWidth - gap));
  const roomBelow = viewport.height - box.bottom;
  return roomBelow < 80 ? { left, top: box.top - gap, above: true } : { left, top: box.bottom + gap, above: false };
}

export function HintButton({
  hint,
  placement = "below",
  onPointerEnter,
  onPointerLeave,
  onPointerDown,
  onBlur,
  ...rest
}: HintButtonProps) {
  const id = useId();
  const button = useRef<HTMLButtonElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [at, setAt] = useState<ReturnType<typeof hintPosition> | null>(null);

  useEffect(() => () => clearTimeout(timer.current), []);

  const show = () => {
    const box = button.current?.getBoundingClientRect();
    if (box) setAt(hintPosition(box, placement, { width: window.innerWidth, height: window.innerHeight }));
  };
  const hide = () => {
    clearTimeout(timer.current);
    setAt(null);
  };

  return (
    <>
      <button
        {...rest}
        ref={button}
        aria-describedby={at ? id : undefined}
        onPointerEnter={(e) => {
          clearTimeout(timer.current);
          timer.current = setTimeout(show, HINT_DELAY_MS);
          onPointerEnter?.(e);
        }}
        onPointerLeave={(e) => {
          hide();
          onPointerLeave?.(e);
        }}
        onPointerDown={(e) => {
          hide();
          onPointerDown?.(e);
        }}
        onBlur={(e) => {
          hide();
          onBlur?.(e);
        }}
      />
      {at &&
        createPortal(
          <div
            id={id}
            role="tooltip"
            style={{
              left: at.left,
              top: at.top,
              transform: placement === "right" ? "translateY(-50%)" : at.above ? "translateY(-100%)" : undefined,
            }}
            className="pointer-events-none fixed z-50 max-w-64 rounded-md border border-border bg-popover px-2 py-1 text-xs text-foreground shadow-lg"
          >
            {hint}
          </div>,
          document.body,
        )}
    </>
  );
}
