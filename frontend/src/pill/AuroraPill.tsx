// The default pill: one capsule that follows the dictation (idle wordmark or
// orb, the level orb and timer while recording, the live transcript, the
// check mark, the error strip), shows a ready update, plays the sound cues,
// reports its rectangle, and hides the window while idle when the user chose
// that. The rules are in pillModel.ts; this file renders them.

import { useCallback, useEffect, useId, useRef, useState } from "react";
import { AnimatePresence, easeInOut, interpolate, motion, useMotionValueEvent, useSpring } from "motion/react";
import { TriangleAlert, X } from "lucide-react";
import * as commands from "../shared/commands";
import { OrbMeter, type OrbState } from "../shared/OrbMeter";
import { logoIconUrl } from "../shared/logo";
import { PULSE_FPS, useIdleRest, usePulse } from "../shared/restingMotion";
import { useUpdater } from "../shared/useUpdater";
import {
  AURORA_EVENTS,
  COLOURS,
  DONE_HOLD_MS,
  DOT_PULSE_MS,
  HALO_PULSE_MS,
  INITIAL_CORE,
  UPDATE_LABEL_MS,
  capsuleShadow,
  capsuleWidth,
  formatElapsed,
  isActive,
  isIdleStyle,
  isOrbAlone,
  pillVisible,
  readyVersionOf,
  reducePillEvent,
  showsUpdateLabel,
  stateDescription,
  timerColour,
  type Cue,
  type LiveText,
  type PillCore,
} from "./pillModel";
import { useElapsedSeconds, useHitRect, usePillEvents, usePillPointer } from "./pillHooks";
import { createCuePlayer, type CuePlayer } from "./soundCues";

const CAPSULE_SPRING = { type: "spring", stiffness: 280, damping: 24, mass: 0.8 } as const;
const PRESSED_SPRING = { type: "spring", stiffness: 400, damping: 28, mass: 0.5 } as const;
const LEVEL_SPRING = { stiffness: 140, damping: 14, mass: 0.6 };

const fade = (duration: number, delay = 0) => ({
  initial: { opacity: 0 },
  animate: { opacity: 1, transition: { duration, delay } },
  exit: { opacity: 0, transition: { duration } },
});

const WORDMARK_FONT = {
  fontFamily: "var(--font-sans)",
  fontWeight: 600,
  fontSize: 12,
  lineHeight: 1,
  position: "relative",
  top: -1,
} as const;

export interface AuroraPillProps {
  /** The sound cues' player (tests pass one over a fake audio context). */
  cues?: CuePlayer;
}

export function AuroraPill({ cues }: AuroraPillProps) {
  const player = useRef<CuePlayer>(cues ?? createCuePlayer());
  const coreRef = useRef<PillCore>(INITIAL_CORE);
  const [core, setCore] = useState<PillCore>(INITIAL_CORE);
  const [visibilityLoaded, setVisibilityLoaded] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [lastCue, setLastCue] = useState<Cue | null>(null);
  const { elapsed, start: startTimer, stop: stopTimer, reset: resetElapsed } = useElapsedSeconds();
  const pendingReturn = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const capsule = useRef<HTMLDivElement>(null);
  const { pressed, onMouseDown, onContextMenu } = usePillPointer();

  const readyVersion = readyVersionOf(useUpdater({ nudgeOnVisible: false }));
  const [recentlyReady, setRecentlyReady] = useState(false);

  const dispatch = useCallback(
    (event: string, payload: unknown) => {
      const { next, effects } = reducePillEvent(coreRef.current, event, payload);
      const before = coreRef.current;
      coreRef.current = next;
      if (next !== before) setCore(next);
      if (effects.pendingReturn) {
        clearTimeout(pendingReturn.current);
        pendingReturn.current = undefined;
        if (effects.pendingReturn === "restart")
          pendingReturn.current = setTimeout(() => {
            pendingReturn.current = undefined;
            dispatch("return-idle", null);
          }, DONE_HOLD_MS);
      }
      if (effects.timer === "start") startTimer();
      if (effects.timer === "stop") stopTimer();
      if (effects.resetElapsed && effects.timer !== "start") resetElapsed();
      if (effects.cue && next.soundCuesOn) {
        const cue = effects.cue;
        player.current.play(cue).then((running) => {
          if (running) setLastCue(cue);
        });
      }
    },
    [startTimer, stopTimer, resetElapsed],
  );

  usePillEvents(AURORA_EVENTS, dispatch);

  useEffect(() => {
    let unmounted = false;
    commands.getSoundCues().then(
      (on) => !unmounted && dispatch("sound-cues-changed", on),
      () => {},
    );
    commands.getHidePillWhenIdle()
      .then(
        (hide) => !unmounted && dispatch("hide-pill-when-idle-changed", hide),
        () => {},
      )
      .finally(() => !unmounted && setVisibilityLoaded(true));
    commands.getPillIdleStyle().then(
      (style) => !unmounted && isIdleStyle(style) && dispatch("pill-idle-style-changed", style),
      () => {},
    );
    return () => {
      unmounted = true;
      clearTimeout(pendingReturn.current);
    };
  }, [dispatch]);

  useEffect(() => {
    if (!visibilityLoaded) return;
    commands.setPillVisible(pillVisible(core.state, core.hideWhenIdle)).catch(() => {});
  }, [visibilityLoaded, core.state, core.hideWhenIdle]);

  useEffect(() => {
    if (readyVersion === null) return;
    setRecentlyReady(true);
    const clear = setTimeout(() => setRecentlyReady(false), UPDATE_LABEL_MS);
    return () => clearTimeout(clear);
  }, [readyVersion]);

  // The level follows its own spring; the orb reads each new value.
  const levelSpring = useSpring(0, LEVEL_SPRING);
  const [smoothedLevel, setSmoothedLevel] = useState(0);
  useEffect(() => levelSpring.set(core.level), [levelSpring, core.level]);
  useMotionValueEvent(levelSpring, "change", setSmoothedLevel);

  useHitRect(capsule);

  const { state } = core;
  const active = isActive(state);
  const updateLabel = showsUpdateLabel(state, readyVersion, recentlyReady, hovered);
  const orbAlone = isOrbAlone(core);
  const width = capsuleWidth(core, updateLabel);
  // The idle pill's motion (halo, idle orb, update dot) rests after a while;
  // a change or the pointer wakes it.
  const resting = useIdleRest(!active, hovered, `${state} ${core.idleStyle} ${readyVersion} ${updateLabel}`);
  const install = () => {
    commands.installUpdate().catch(() => {});
  };

  return (
    <div className="flex h-8 w-60 items-center justify-center">
      {/* The outer box has the capsule's width and takes the pointer; its
          rectangle is the one reported. The press's scale is on the face
          inside, so a report made while pressed is the capsule's own size. */}
      <motion.div
        ref={capsule}
        data-pill-state={state}
        role="group"
        aria-label="Tindlewick"
        className="h-8 cursor-grab select-none active:cursor-grabbing"
        initial={false}
        animate={{ width }}
        transition={pressed ? PRESSED_SPRING : CAPSULE_SPRING}
        onMouseDown={onMouseDown}
        onContextMenu={onContextMenu}
        onMouseEnter={() => setHovered(true)}
        onMouseLeave={() => setHovered(false)}
      >
        <motion.div
          data-pill-face=""
          className="relative h-8 w-full overflow-hidden"
          style={{ background: COLOURS.capsule, borderRadius: 16 }}
          initial={false}
          animate={{ scale: pressed ? 1.04 : 1, boxShadow: capsuleShadow(state, pressed) }}
          transition={pressed ? PRESSED_SPRING : CAPSULE_SPRING}
        >
          <span className="sr-only">{stateDescription(core)}</span>
          {lastCue && <span className="sr-only">{`Sound cue played: ${lastCue}`}</span>}

          <AnimatePresence>
            {!active && !updateLabel && core.idleStyle === "orb" && (
              <motion.div key="idle-orb" className="absolute inset-0 flex items-center justify-center" {...fade(0.15)}>
                <OrbMeter level={0} state="idle" size={28} resting={resting} />
              </motion.div>
            )}
          </AnimatePresence>

          <AnimatePresence>
            {!active && !updateLabel && core.idleStyle === "wordmark" && (
              <motion.div
                key="wordmark"
                className="absolute inset-0 flex items-center justify-center gap-1.5"
                {...fade(0.15)}
              >
                <Wordmark resting={resting} />
              </motion.div>
            )}
          </AnimatePresence>

          <AnimatePresence>
            {active && state !== "error" && (
              <motion.div key="active" className="absolute inset-0 flex items-center" {...fade(0.2, 0.1)}>
                <div
                  className={orbAlone ? "flex h-full flex-1 items-center justify-center" : "flex shrink-0 items-center pl-2.5"}
                >
                  <AnimatePresence mode="wait" initial={false}>
                    <motion.div
                      key={state === "done" ? "check" : "orb"}
                      className="flex items-center justify-center"
                      initial={{ scale: 0.4, opacity: 0 }}
                      animate={{ scale: 1, opacity: 1 }}
                      exit={{ scale: 0.4, opacity: 0 }}
                      transition={CAPSULE_SPRING}
                    >
                      {state === "done" ? (
                        <CheckMark />
                      ) : (
                        <OrbMeter level={smoothedLevel} state={orbState(state)} size={28} />
                      )}
                    </motion.div>
                  </AnimatePresence>
                </div>
                {!orbAlone && (
                  <div className="flex h-full min-w-0 flex-1 items-center justify-center">
                    <AnimatePresence>
                      {(state === "recording" || state === "transcribing") && core.liveText && (
                        <motion.div key="live" className="w-full min-w-0 px-2 text-center" {...fade(0.15)}>
                          <LiveLine text={core.liveText} />
                        </motion.div>
                      )}
                    </AnimatePresence>
                  </div>
                )}
                {!orbAlone && (
                  <div className="flex shrink-0 items-center pr-3.5">
                    <AnimatePresence>
                      {state === "recording" && (
                        <motion.span
                          key="timer"
                          className="font-mono tabular-nums"
                          style={{ fontSize: 11, fontWeight: 500, color: timerColour(elapsed) }}
                          initial={{ x: 4, opacity: 0 }}
                          animate={{ x: 0, opacity: 1 }}
                          exit={{ opacity: 0 }}
                          transition={{ duration: 0.15 }}
                        >
                          {formatElapsed(elapsed)}
                        </motion.span>
                      )}
                    </AnimatePresence>
                  </div>
                )}
              </motion.div>
            )}
          </AnimatePresence>

          <AnimatePresence>
            {!active && readyVersion !== null && !updateLabel && (
              <motion.button
                key="update-dot"
                type="button"
                className="absolute flex h-4 w-4 items-center justify-center"
                style={core.idleStyle === "orb" ? { top: 0, right: 0 } : { top: 8, right: 3 }}
                title={`Update ready (v${readyVersion}) — click to restart and install`}
                aria-label={`Restart to install Tindlewick v${readyVersion}`}
                initial={{ scale: 0.5, opacity: 0 }}
                animate={{ scale: 1, opacity: 1 }}
                exit={{ scale: 0.5, opacity: 0 }}
                transition={{ duration: 0.2 }}
                onMouseDown={(event) => event.stopPropagation()}
                onClick={install}
              >
                <UpdateDot resting={resting} />
              </motion.button>
            )}
          </AnimatePresence>

          <AnimatePresence>
            {updateLabel && readyVersion !== null && (
              <motion.button
                key="update-label"
                type="button"
                className="absolute inset-0 flex items-center justify-center gap-[7px]"
                title={`Restart to install Tindlewick v${readyVersion}`}
                {...fade(0.15)}
                onClick={install}
              >
                <span
                  className="block h-[7px] w-[7px] rounded-full"
                  style={{ background: COLOURS.orange, boxShadow: `0 0 6px ${COLOURS.orange}` }}
                />
                <span style={{ ...WORDMARK_FONT, color: hovered ? "#FDBA74" : COLOURS.text }}>
                  {hovered ? "Restart to update" : "Update ready"}
                </span>
              </motion.button>
            )}
          </AnimatePresence>

          <AnimatePresence>
            {state === "done" && (
              <motion.div
                key="burst"
                className="pointer-events-none absolute inset-0 rounded-full"
                style={{
                  background: `radial-gradient(circle, ${COLOURS.amber}77 0%, ${COLOURS.orange}33 40%, transparent 70%)`,
                }}
                initial={{ scale: 0.6, opacity: 0.85 }}
                animate={{ scale: 1.5, opacity: 0 }}
                exit={{ opacity: 0 }}
                transition={{ duration: 0.65, ease: "easeOut" }}
              />
            )}
          </AnimatePresence>

          <AnimatePresence>
            {state === "error" && core.errorLabel !== null && (
              <motion.div
                key="error"
                className="absolute inset-0"
                style={{
                  background: "linear-gradient(90deg, rgba(245,158,11,0.18) 0%, rgba(249,115,22,0.22) 100%)",
                  boxShadow: "inset 0 0 0 1px rgba(249,115,22,0.45)",
                  borderRadius: 16,
                }}
                {...fade(0.18)}
              >
                <button
                  type="button"
                  className="absolute inset-0 flex cursor-pointer items-center pr-7"
                  onClick={() => commands.showMainView("record").catch(() => {})}
                >
                  <span className="flex h-8 w-7 shrink-0 items-center justify-center">
                    <TriangleAlert size={14} color={COLOURS.amber} strokeWidth={2.5} aria-hidden="true" />
                  </span>
                  <span
                    className="min-w-0 flex-1 truncate text-center"
                    style={{ fontSize: 11, fontWeight: 500, color: "#FEF3C7" }}
                  >
                    {core.errorLabel}
                  </span>
                </button>
                <button
                  type="button"
                  aria-label="Dismiss"
                  className="absolute right-0 top-0 flex h-8 w-7 cursor-pointer items-center justify-center"
                  style={{ color: "#FBBF24" }}
                  onClick={() => dispatch("dismiss", null)}
                >
                  <X size={12} aria-hidden="true" />
                </button>
              </motion.div>
            )}
          </AnimatePresence>
        </motion.div>
      </motion.div>
    </div>
  );
}

function orbState(state: PillCore["state"]): OrbState {
  return state === "recording" || state === "transcribing" || state === "processing" ? state : "idle";
}

// The pulses, easing in and out between their keyframes as the capsule's own
// animations do: the halo's glow from orange to sky blue and back while it
// grows by 5 %, the update dot's glow from 3 to 7 px and back.
const PULSE_STEPS = { ease: easeInOut };
const haloGlow = interpolate(
  [0, 0.5, 1],
  [`0 0 10px ${COLOURS.orange}50`, `0 0 14px ${COLOURS.sky}55`, `0 0 10px ${COLOURS.orange}50`],
  PULSE_STEPS,
);
const haloScale = interpolate([0, 0.5, 1], [1, 1.05, 1], PULSE_STEPS);
const dotGlow = interpolate(
  [0, 0.5, 1],
  [`0 0 3px ${COLOURS.orange}aa`, `0 0 7px ${COLOURS.orange}`, `0 0 3px ${COLOURS.orange}aa`],
  PULSE_STEPS,
);

function paintHalo(element: HTMLElement, phase: number) {
  element.style.boxShadow = haloGlow(phase);
  element.style.transform = `scale(${haloScale(phase)})`;
}

function paintDot(element: HTMLElement, phase: number) {
  element.style.boxShadow = dotGlow(phase);
}

function UpdateDot({ resting }: { resting: boolean }) {
  const dot = useRef<HTMLSpanElement>(null);
  usePulse(dot, DOT_PULSE_MS, PULSE_FPS, paintDot, resting);
  return (
    <span
      ref={dot}
      data-update-dot=""
      className="block h-[7px] w-[7px] rounded-full"
      style={{ background: COLOURS.orange, border: `1px solid ${COLOURS.capsule}` }}
    />
  );
}

function Wordmark({ resting }: { resting: boolean }) {
  const halo = useRef<HTMLSpanElement>(null);
  usePulse(halo, HALO_PULSE_MS, PULSE_FPS, paintHalo, resting);
  return (
    <>
      <span ref={halo} data-halo="" className="relative flex h-5 w-5 items-center justify-center rounded-full">
        <img src={logoIconUrl} alt="" draggable={false} className="h-4 w-auto" />
      </span>
      <span className="whitespace-nowrap" style={{ ...WORDMARK_FONT, letterSpacing: "0.1px" }}>
        <span style={{ color: COLOURS.sky }}>Tindl</span>
        <span style={{ color: COLOURS.orange }}>ewick</span>
      </span>
    </>
  );
}

/** The committed words, a space unless the tail is glued to them, and the fainter tail: text, never markup. */
function LiveLine({ text }: { text: LiveText }) {
  return (
    <div className="truncate" data-live-text="">
      <span style={{ fontSize: 12, fontWeight: 500, color: COLOURS.text }}>{text.committed}</span>
      {text.tail !== "" && !text.tailGlued ? " " : ""}
      <span style={{ fontSize: 12, fontWeight: 400, opacity: 0.55, color: COLOURS.text }}>{text.tail}</span>
    </div>
  );
}

function CheckMark() {
  const gradient = `check-${useId().replace(/:/g, "")}`;
  return (
    <svg
      width={20}
      height={20}
      viewBox="0 0 20 20"
      fill="none"
      aria-hidden="true"
      style={{ filter: `drop-shadow(0 0 4px ${COLOURS.orange}aa)` }}
    >
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0%" stopColor={COLOURS.amber} />
          <stop offset="100%" stopColor={COLOURS.orange} />
        </linearGradient>
      </defs>
      <motion.path
        d="M5 10 L9 14 L15 6"
        stroke={`url(#${gradient})`}
        strokeWidth={2.5}
        strokeLinecap="round"
        strokeLinejoin="round"
        initial={{ pathLength: 0 }}
        animate={{ pathLength: 1 }}
        transition={{ duration: 0.3, ease: "easeOut" }}
      />
    </svg>
  );
}
