// The "stats" view: figures computed from the transcript history (time saved
// against typing, speed and its trend, streak, milestones, break-downs by
// model and provider, and the last 14 days). It only reads the history.

import { ArrowDown, ArrowUp, ChartColumn, Clock, FileText, Mic, Minus, Zap } from "lucide-react";
import { motion } from "motion/react";
import { useId, useMemo, type ReactNode } from "react";
import { formatCount, formatDuration, formatMilestone, formatMinutesSaved, formatMs } from "../../lib/format";
import {
  BAR_AREA_HEIGHT,
  EMPTY_BAR_HEIGHT,
  SPARKLINE_HEIGHT,
  SPARKLINE_WIDTH,
  TYPING_WPM,
  barHeight,
  bestDayWords,
  computeStats,
  dayStreak,
  milestones,
  sparklinePoints,
  timeSavedMinutes,
  type Stats,
  type WpmTrend,
} from "../../lib/stats";
import { useDictationStore } from "../../lib/stores/dictationStore";

export function StatisticsView() {
  const history = useDictationStore((s) => s.transcriptHistory);
  const stats = useMemo(() => computeStats(history, Date.now()), [history]);
  const figures = useMemo(
    () => ({
      saved: timeSavedMinutes(stats),
      bestDay: bestDayWords(history),
      streak: dayStreak(history, Date.now()),
    }),
    [history, stats],
  );
  const milestone = useMemo(() => milestones(stats.totalWords), [stats.totalWords]);

  if (history.length === 0) {
    return (
      <section aria-label="Statistics" className="flex h-full flex-col items-center justify-center px-6 text-center">
        <div className="flex h-14 w-14 items-center justify-center rounded-2xl bg-accent-idle/12 text-accent-idle">
          <ChartColumn size={26} aria-hidden />
        </div>
        <h1 className="mt-4 text-base font-semibold">No numbers to crunch yet</h1>
        <p className="mt-1 text-sm text-foreground-muted">Statistics appear after your first dictation.</p>
      </section>
    );
  }

  return (
    <section aria-label="Statistics" className="h-full overflow-y-auto">
      <div className="mx-auto flex max-w-2xl flex-col gap-4 px-6 py-6">
        <h1 className="text-xl font-semibold tracking-tight">Statistics</h1>

        <div
          className="surface relative overflow-hidden rounded-2xl p-5"
          style={{ boxShadow: "0 0 48px -12px hsl(var(--accent-idle) / 0.35)" }}
        >
          <div className="flex items-start gap-4">
            <div className="min-w-0 flex-1">
              <div className="flex items-center gap-2">
                <h2 className="text-xs font-medium tracking-wide text-foreground-muted uppercase">Time saved vs typing</h2>
                {milestone.current !== null && (
                  <span
                    className="rounded-full bg-accent-idle/15 px-2 py-0.5 text-[11px] font-semibold text-accent-idle"
                    title={`You've dictated over ${formatCount(milestone.current)} words`}
                  >
                    {formatMilestone(milestone.current)} words club
                  </span>
                )}
              </div>
              <p className="mt-1 text-4xl font-semibold tracking-tight tabular-nums" aria-label="Time saved">
                {formatMinutesSaved(figures.saved)}
              </p>
              <p className="mt-1.5 text-xs text-foreground-muted">
                the same {formatCount(stats.totalWords)} words at a {TYPING_WPM} wpm typing pace · you speak at{" "}
                {stats.avgWordsPerMinute} wpm
              </p>
              {milestone.next !== null && (
                <p className="mt-1 text-xs text-foreground-faint">
                  {milestone.percentToNext}% to {formatMilestone(milestone.next)}
                </p>
              )}
            </div>
            <div className="flex shrink-0 gap-2">
              {figures.streak > 1 && <HeroTile value={String(figures.streak)} label="day streak" />}
              {figures.bestDay > 0 && <HeroTile value={formatCount(figures.bestDay)} label="best day (words)" />}
            </div>
          </div>
        </div>

        <div className="grid grid-cols-2 gap-3">
          <FigureCard
            icon={<Mic size={15} aria-hidden />}
            title="Dictations"
            value={String(stats.totalTranscriptions)}
            values={stats.daily.map((d) => d.count)}
            color="var(--accent-processing)"
          />
          <FigureCard
            icon={<FileText size={15} aria-hidden />}
            title="Total words"
            value={formatCount(stats.totalWords)}
            values={stats.daily.map((d) => d.words)}
            color="var(--accent-transcribing)"
          />
          <FigureCard
            icon={<Clock size={15} aria-hidden />}
            title="Speaking time"
            value={formatDuration(stats.totalAudioSeconds)}
            values={stats.daily.map((d) => d.audioSecs)}
            color="var(--accent-idle)"
          />
          <div className="surface flex flex-col rounded-xl p-4" role="group" aria-label="Avg speed">
            <CardTitle icon={<Zap size={15} aria-hidden />} title="Avg speed" />
            <p className="mt-2 text-2xl font-semibold tabular-nums">{stats.avgWordsPerMinute} wpm</p>
            <p className="text-xs text-foreground-muted">words per minute of audio</p>
            {stats.wpmTrend && <TrendBadge trend={stats.wpmTrend} />}
          </div>
        </div>

        {stats.byModel.length > 0 && (
          <BreakdownCard
            title="By Model"
            total={stats.totalTranscriptions}
            rows={stats.byModel.map((m) => ({ ...m, avgMs: m.avgMs ?? 0 }))}
          />
        )}
        {stats.byProvider.length > 0 && (
          <BreakdownCard title="By Provider" total={stats.totalTranscriptions} rows={stats.byProvider} />
        )}

        <DailyChart stats={stats} />
      </div>
    </section>
  );
}

function HeroTile({ value, label }: { value: string; label: string }) {
  return (
    <div className="flex min-w-[84px] flex-col items-center rounded-xl bg-background-tertiary/70 px-3 py-2.5 text-center">
      <span className="text-xl font-semibold tabular-nums">{value}</span>
      <span className="text-[11px] text-foreground-muted">{label}</span>
    </div>
  );
}

function CardTitle({ icon, title }: { icon: ReactNode; title: string }) {
  return (
    <div className="flex items-center gap-1.5 text-xs font-medium text-foreground-muted">
      {icon}
      <h3>{title}</h3>
    </div>
  );
}

interface FigureCardProps {
  icon: ReactNode;
  title: string;
  value: string;
  values: number[];
  /** a design token such as var(--accent-idle) */
  color: string;
}

function FigureCard({ icon, title, value, values, color }: FigureCardProps) {
  return (
    <div className="surface flex flex-col rounded-xl p-4" role="group" aria-label={title}>
      <CardTitle icon={icon} title={title} />
      <p className="mt-2 text-2xl font-semibold tabular-nums">{value}</p>
      <Sparkline values={values} color={color} />
      <p className="mt-1 text-[10px] text-foreground-faint">14d trend</p>
    </div>
  );
}

/** The 14 daily values as a line in a 100 x 24 box stretched to the card. */
export function Sparkline({ values, color }: { values: number[]; color: string }) {
  // useId's text holds characters that a url(#...) reference cannot.
  const gradientId = `spark-${useId().replace(/[^a-zA-Z0-9_-]/g, "")}`;
  const points = sparklinePoints(values);
  const line = points.map((p) => `${p.x},${p.y}`).join(" ");
  const empty = values.every((v) => v === 0);
  const first = points[0];
  const last = points[points.length - 1];
  return (
    <svg
      className="mt-2 h-6 w-full"
      viewBox={`0 0 ${SPARKLINE_WIDTH} ${SPARKLINE_HEIGHT}`}
      preserveAspectRatio="none"
      aria-hidden
      data-testid="sparkline"
    >
      {!empty && (
        <>
          <defs>
            <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0%" stopColor={`hsl(${color})`} stopOpacity={0.35} />
              <stop offset="100%" stopColor={`hsl(${color})`} stopOpacity={0} />
            </linearGradient>
          </defs>
          <polygon
            points={`${first.x},${SPARKLINE_HEIGHT} ${line} ${last.x},${SPARKLINE_HEIGHT}`}
            fill={`url(#${gradientId})`}
          />
        </>
      )}
      <polyline
        points={line}
        fill="none"
        stroke={empty ? "hsl(var(--foreground) / 0.15)" : `hsl(${color})`}
        strokeWidth={1.5}
        strokeLinejoin="round"
        strokeLinecap="round"
        vectorEffect="non-scaling-stroke"
      />
    </svg>
  );
}

function TrendBadge({ trend }: { trend: WpmTrend }) {
  const Icon = trend.direction === "up" ? ArrowUp : trend.direction === "down" ? ArrowDown : Minus;
  const tone =
    trend.direction === "up" ? "text-success" : trend.direction === "down" ? "text-destructive" : "text-foreground-muted";
  return (
    <p
      className="mt-2 flex items-center gap-1 text-xs"
      title={`Last 7 days: ${trend.current} wpm · previous 7 days: ${trend.previous} wpm`}
    >
      <span className={`flex items-center gap-0.5 font-medium ${tone}`}>
        <Icon size={12} aria-hidden />
        {trend.direction === "flat" ? "flat" : `${Math.abs(trend.deltaPct)}%`}
      </span>
      <span className="text-foreground-muted">vs previous 7d</span>
    </p>
  );
}

interface BreakdownRow {
  name: string;
  count: number;
  words: number;
  avgMs?: number;
}

function BreakdownCard({ title, total, rows }: { title: string; total: number; rows: BreakdownRow[] }) {
  return (
    <div className="surface rounded-xl p-4" role="group" aria-label={title}>
      <h2 className="text-sm font-semibold">{title}</h2>
      <ul className="mt-3 flex flex-col gap-2.5">
        {rows.map((row) => {
          const share = total > 0 ? row.count / total : 0;
          return (
            <li key={row.name} className="flex items-center gap-3">
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm">{row.name}</p>
                <p className="text-xs text-foreground-muted">
                  {row.count} {row.count === 1 ? "dictation" : "dictations"} · {formatCount(row.words)} words
                  {row.avgMs !== undefined && row.avgMs > 0 && (
                    <>
                      {" · avg "}
                      <strong className="font-semibold text-foreground-secondary">{formatMs(row.avgMs)}</strong>
                    </>
                  )}
                </p>
              </div>
              <div className="h-1.5 w-16 overflow-hidden rounded-full bg-secondary">
                <motion.div
                  className="h-full rounded-full bg-primary"
                  initial={{ width: 0 }}
                  animate={{ width: `${share * 100}%` }}
                  transition={{ type: "spring", stiffness: 120, damping: 24 }}
                />
              </div>
              <span className="w-9 text-right text-xs tabular-nums text-foreground-muted">
                {Math.round(share * 100)}%
              </span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function DailyChart({ stats }: { stats: Stats }) {
  return (
    <div className="surface rounded-xl p-4" role="group" aria-label="Last 14 Days">
      <div className="flex items-baseline justify-between">
        <h2 className="text-sm font-semibold">Last 14 Days</h2>
        <span className="text-xs text-foreground-muted">Total words</span>
      </div>
      <div className="mt-4 grid grid-cols-14 gap-1.5">
        {stats.daily.map((day) => {
          const height = barHeight(day.words, stats.dailyMaxWords);
          return (
            <div key={day.date} className="flex flex-col items-center gap-1">
              <div className="flex w-full items-end justify-center" style={{ height: BAR_AREA_HEIGHT }}>
                <motion.div
                  data-testid="day-bar"
                  data-height={height}
                  title={`${day.label}: ${formatCount(day.words)}`}
                  className={day.words > 0 ? "w-full max-w-[18px] rounded-sm bg-accent-transcribing" : "w-full max-w-[18px] rounded-sm bg-muted"}
                  initial={{ height: EMPTY_BAR_HEIGHT }}
                  animate={{ height }}
                  transition={{ type: "spring", stiffness: 180, damping: 26 }}
                />
              </div>
              <span className="h-3 text-[9px] leading-3 tabular-nums text-foreground-muted">
                {day.words > 0 ? formatCount(day.words) : ""}
              </span>
              <span className="text-[9px] whitespace-nowrap text-foreground-faint">{day.shortLabel}</span>
            </div>
          );
        })}
      </div>
    </div>
  );
}
