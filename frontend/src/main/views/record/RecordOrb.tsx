// The record view's orb: a 300 x 300 canvas animation around a round button
// that starts a dictation, or stops it while recording. The orb hears
// `audio-level` itself and keeps the latest level outside React's state, so
// its frames never wait for a render. Idle for a while, it comes to rest (no
// frame loop, the last frame shown) and wakes on a change, the pointer over
// it, the focus or the page shown again. The arithmetic is in
// recordOrbModel.ts.

import { Loader2, Mic, MicOff } from "lucide-react";
import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import * as api from "../../../lib/api";
import { errorText } from "../../../lib/errors";
import { useDictationStore, type DictationStatus } from "../../../lib/stores/dictationStore";
import {
  fillGlowsInside,
  fillOrbBody,
  strokeCircle,
  strokeRadialTicks,
  strokeRim,
  type PaintContext,
} from "../../../shared/canvasPaint";
import { prefersReducedMotion, useCanvasLoop } from "../../../shared/useCanvasLoop";
import { currentTheme } from "../../frame/theme";
import {
  CANVAS_SIZE,
  CENTER,
  TICK_START,
  advanceOrb,
  createOrbAnimation,
  orbResting,
  resumeOrb,
  wakeOrb,
  type OrbFrame,
} from "./recordOrbModel";

/** Paints one frame (CSS pixels; the context is already scaled). */
export function drawRecordOrb(ctx: PaintContext, frame: OrbFrame): void {
  const c = CENTER;
  ctx.clearRect(0, 0, CANVAS_SIZE, CANVAS_SIZE);
  ctx.save();
  ctx.globalAlpha = frame.alpha;
  ctx.globalCompositeOperation = frame.blend;

  const glow = ctx.createRadialGradient(c, c, frame.glow.inner, c, c, frame.glow.outer);
  glow.addColorStop(0, frame.glow.color);
  glow.addColorStop(1, frame.glow.clear);
  ctx.fillStyle = glow;
  ctx.beginPath();
  ctx.arc(c, c, frame.glow.outer, 0, 2 * Math.PI);
  ctx.fill();

  for (const p of frame.particles) {
    ctx.fillStyle = p.color;
    ctx.beginPath();
    ctx.arc(p.x, p.y, p.radius, 0, 2 * Math.PI);
    ctx.fill();
  }

  ctx.lineWidth = 2;
  ctx.lineCap = "round";
  strokeRadialTicks(ctx, c, TICK_START, frame.ticks);

  ctx.lineWidth = 1.5;
  for (const arc of frame.arcs) {
    ctx.strokeStyle = arc.color;
    ctx.beginPath();
    ctx.arc(c, c, arc.radius, arc.start, arc.start + arc.length);
    ctx.stroke();
  }
  for (const ring of frame.rings) {
    ctx.lineWidth = ring.width;
    strokeCircle(ctx, c, ring.radius, ring.color);
  }

  const R = frame.body.radius;
  ctx.globalCompositeOperation = "source-over";
  fillOrbBody(ctx, c, R, frame.body.stops);
  fillGlowsInside(ctx, c, R, frame.blobs);
  strokeRim(ctx, c, R, { alpha: frame.rim.alpha, width: 1 }, { alpha: 0.3, width: 1.5, inset: 2 });
  ctx.restore();
}

export interface RecordOrbProps {
  status: DictationStatus;
  /** a dictation can be offered (a model on disk whose engine did not fail to load); else dimmed and disabled */
  hasModel: boolean;
}

/** Starts a dictation when idle, done or failed; stops it while recording; a refusal becomes the error toast. */
export function toggleDictation(status: DictationStatus, start: () => Promise<unknown>, stop: () => Promise<unknown>) {
  const request = status === "recording" ? stop() : start();
  return request.catch((error: unknown) => useDictationStore.getState().setError(errorText(error)));
}

export function RecordOrb({ status, hasModel }: RecordOrbProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const level = useRef(0);
  const inputs = useRef({ status, hasModel });
  inputs.current = { status, hasModel };

  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    void api.onAudioLevel((value) => {
      level.current = Number(value) || 0;
    }).then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  const wake = useCanvasLoop(canvasRef, CANVAS_SIZE, CANVAS_SIZE, (ctx) => {
    const anim = createOrbAnimation(inputs.current.status, prefersReducedMotion(), performance.now());
    return {
      frame(now) {
        const drawn = advanceOrb(
          anim,
          { ...inputs.current, level: level.current, theme: currentTheme() },
          now,
        );
        if (drawn) drawRecordOrb(ctx, drawn);
      },
      resume: (now) => resumeOrb(anim, now),
      resting: (now) => orbResting(anim, now),
      wake: (now) => wakeOrb(anim, now),
    };
  });
  // A change of what the orb shows wakes it from rest; the frames see the change.
  useEffect(() => wake(), [status, hasModel, wake]);
  // So does the pointer coming over it or moving there (a move event where
  // the pointer did not move, as engines send after a repaint, does not).
  const pointer = useRef({ x: NaN, y: NaN });
  const onPointer = (event: ReactPointerEvent) => {
    if (event.clientX === pointer.current.x && event.clientY === pointer.current.y) return;
    pointer.current = { x: event.clientX, y: event.clientY };
    wake();
  };

  const busy = status === "transcribing" || status === "processing";
  const recording = status === "recording";
  const Icon = busy ? Loader2 : recording ? MicOff : Mic;
  return (
    <div
      className="relative"
      style={{ width: CANVAS_SIZE, height: CANVAS_SIZE }}
      onPointerEnter={onPointer}
      onPointerMove={onPointer}
      onFocus={wake}
    >
      <canvas
        ref={canvasRef}
        width={CANVAS_SIZE}
        height={CANVAS_SIZE}
        aria-hidden="true"
        className="pointer-events-none absolute inset-0"
        style={{ width: CANVAS_SIZE, height: CANVAS_SIZE }}
      />
      <button
        type="button"
        aria-label={recording ? "Stop recording" : "Start recording"}
        disabled={!hasModel || busy}
        onClick={() => void toggleDictation(status, api.startDictation, api.runPipeline)}
        className="absolute top-1/2 left-1/2 flex h-28 w-28 -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded-full text-white transition-transform duration-150 outline-none focus-visible:ring-2 focus-visible:ring-ring enabled:hover:scale-[1.04] enabled:active:scale-95 disabled:cursor-default"
      >
        <Icon size={40} className={`drop-shadow-md ${busy ? "animate-spin" : ""}`} aria-hidden="true" />
      </button>
    </div>
  );
}
