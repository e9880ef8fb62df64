// The legacy pill ("tw_pill_variant" = "v1"): a plain bar with the logo, 16
// level bars while recording and a word while transcribing or processing. No
// sound, live text, error strip, update display or visibility control.

import { useCallback, useRef, useState } from "react";
import { logoIconUrl } from "../shared/logo";
import {
  INITIAL_LEGACY,
  LEGACY_EVENTS,
  formatElapsed,
  legacyBarStyle,
  reduceLegacyEvent,
  type LegacyCore,
} from "./pillModel";
import { useElapsedSeconds, useHitRect, usePillEvents, usePillPointer } from "./pillHooks";

const SKY = "#27B8FD";
const YELLOW = "#FFC700";

/** The middle and the right group fade in and out over 200 ms after 100 ms. */
const groupFade = (shown: boolean) =>
  ({ opacity: shown ? 1 : 0, transition: "opacity 200ms ease 100ms" }) as const;

export function LegacyPill() {
  const coreRef = useRef<LegacyCore>(INITIAL_LEGACY);
  const [core, setCore] = useState<LegacyCore>(INITIAL_LEGACY);
  const { elapsed, start, stop, reset } = useElapsedSeconds();
  const bar = useRef<HTMLDivElement>(null);
  const { onMouseDown, onContextMenu } = usePillPointer();

  const dispatch = useCallback(
    (event: string, payload: unknown) => {
      const { next, effects } = reduceLegacyEvent(coreRef.current, event, payload);
      if (next !== coreRef.current) {
        coreRef.current = next;
        setCore(next);
      }
      if (effects.timer === "start") start();
      if (effects.timer === "stop") stop();
      if (effects.resetElapsed && effects.timer !== "start") reset();
    },
    [start, stop, reset],
  );
  usePillEvents(LEGACY_EVENTS, dispatch);
  useHitRect(bar);

  const { state } = core;
  const active = state !== "idle";
  const describe = { idle: "Ready", recording: "Recording", transcribing: "Transcribing", processing: "Processing" };

  return (
    <div className="flex h-[26px] w-[168px] items-center justify-center">
      <div
        ref={bar}
        data-pill-state={state}
        role="group"
        aria-label="Tindlewick"
        className="relative flex h-[26px] cursor-grab select-none items-center overflow-hidden rounded-full active:cursor-grabbing"
        style={{
          background: "#0B1120",
          width: active ? 168 : 114,
          transition: "width 300ms cubic-bezier(0.4, 0, 0.2, 1)",
        }}
        onMouseDown={onMouseDown}
        onContextMenu={onContextMenu}
      >
        <span className="sr-only">{describe[state]}</span>
        {!active && (
          <div className="absolute inset-0 flex items-center justify-center gap-[3px]">
            <img src={logoIconUrl} alt="" draggable={false} className="h-4 w-auto" />
            <span
              className="whitespace-nowrap"
              style={{ color: "#E8ECF2", fontSize: 11, fontWeight: 600, letterSpacing: "0.02em" }}
            >
              Tindlewick
            </span>
          </div>
        )}
        {active && (
          <div className="flex h-[26px] w-[26px] shrink-0 items-center justify-center">
            <img src={logoIconUrl} alt="" draggable={false} className="h-[18px] w-auto" />
          </div>
        )}
        <div className="flex min-w-0 flex-1 items-center justify-center" style={groupFade(active)}>
          {state === "recording" && <Bars bars={core.bars} />}
          {state === "transcribing" && (
            <span className="animate-pulse" style={{ fontSize: 12, fontWeight: 500, color: SKY }}>
              Transcribing…
            </span>
          )}
          {state === "processing" && (
            <span className="animate-pulse" style={{ fontSize: 12, fontWeight: 500, color: YELLOW }}>
              Processing…
            </span>
          )}
        </div>
        <div className="flex shrink-0 items-center gap-1.5 pr-3" style={groupFade(active)}>
          {state === "recording" && (
            <>
              <span className="block h-2 w-2 animate-pulse rounded-full" style={{ background: YELLOW }} />
              <span className="w-10 text-right font-mono tabular-nums text-gray-400" style={{ fontSize: 12 }}>
                {formatElapsed(elapsed)}
              </span>
            </>
          )}
          {(state === "transcribing" || state === "processing") && (
            <span
              className="block h-3 w-3 animate-spin rounded-full border-2"
              style={{
                borderColor: state === "transcribing" ? SKY : YELLOW,
                borderTopColor: "transparent",
              }}
            />
          )}
        </div>
      </div>
    </div>
  );
}

function Bars({ bars }: { bars: number[] }) {
  return (
    <div className="flex h-[11px] items-center gap-px" data-legacy-bars="">
      {bars.map((v, i) => {
        const style = legacyBarStyle(v);
        return (
          <span
            key={i}
            className="block w-0.5 rounded-full"
            style={{
              height: style.height,
              background: style.color,
              opacity: style.opacity,
              boxShadow: style.glow ?? "none",
              transition: "height 75ms, background-color 75ms, opacity 75ms",
            }}
          />
        );
      })}
    </div>
  );
}
