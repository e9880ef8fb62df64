// Painting steps shared by our canvas animations (the level meter, the record
// orb, the strip wave). Coordinates are CSS pixels; callers set blending and
// opacity around them.

/** The part of the 2D context our animations use. */
export type PaintContext = Pick<
  CanvasRenderingContext2D,
  | "setTransform"
  | "clearRect"
  | "save"
  | "restore"
  | "beginPath"
  | "moveTo"
  | "lineTo"
  | "arc"
  | "stroke"
  | "fill"
  | "clip"
  | "createRadialGradient"
  | "createLinearGradient"
  | "globalCompositeOperation"
  | "globalAlpha"
  | "lineWidth"
  | "lineCap"
  | "strokeStyle"
  | "fillStyle"
>;

/** A radial stroke: its direction (canvas radians), length and colour. */
export interface RadialTick {
  angle: number;
  length: number;
  color: string;
}

/** A soft round light: a radial gradient from `color` at its middle to `clear` at its edge. */
export interface Glow {
  x: number;
  y: number;
  radius: number;
  color: string;
  clear: string;
}

/** Strokes each tick outwards from radius `inner` around (c, c), in the current line width and cap. */
export function strokeRadialTicks(ctx: PaintContext, c: number, inner: number, ticks: readonly RadialTick[]): void {
  for (const tick of ticks) {
    const cos = Math.cos(tick.angle);
    const sin = Math.sin(tick.angle);
    ctx.strokeStyle = tick.color;
    ctx.beginPath();
    ctx.moveTo(c + inner * cos, c + inner * sin);
    ctx.lineTo(c + (inner + tick.length) * cos, c + (inner + tick.length) * sin);
    ctx.stroke();
  }
}

/** Fills a circle of `radius` around (c, c) with a radial gradient whose centre is raised by 0.15 of the radius. */
export function fillOrbBody(ctx: PaintContext, c: number, radius: number, stops: ReadonlyArray<[number, string]>): void {
  const body = ctx.createRadialGradient(c, c - 0.15 * radius, 0, c, c, radius);
  for (const [offset, color] of stops) body.addColorStop(offset, color);
  ctx.fillStyle = body;
  ctx.beginPath();
  ctx.arc(c, c, radius, 0, 2 * Math.PI);
  ctx.fill();
}

/** Fills each glow, adding up ("lighter"), inside the circle of `radius` around (c, c) only. */
export function fillGlowsInside(ctx: PaintContext, c: number, radius: number, glows: readonly Glow[]): void {
  ctx.save();
  ctx.beginPath();
  ctx.arc(c, c, radius, 0, 2 * Math.PI);
  ctx.clip();
  ctx.globalCompositeOperation = "lighter";
  for (const glow of glows) {
    const g = ctx.createRadialGradient(glow.x, glow.y, 0, glow.x, glow.y, glow.radius);
    g.addColorStop(0, glow.color);
    g.addColorStop(1, glow.clear);
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(glow.x, glow.y, glow.radius, 0, 2 * Math.PI);
    ctx.fill();
  }
  ctx.restore();
}

/** A white rim on the body's edge and a highlight arc just inside it, upper left. */
export function strokeRim(
  ctx: PaintContext,
  c: number,
  radius: number,
  rim: { alpha: number; width: number },
  highlight: { alpha: number; width: number; inset: number },
): void {
  ctx.strokeStyle = `rgba(255,255,255,${rim.alpha})`;
  ctx.lineWidth = rim.width;
  ctx.beginPath();
  ctx.arc(c, c, radius, 0, 2 * Math.PI);
  ctx.stroke();
  ctx.strokeStyle = `rgba(255,255,255,${highlight.alpha})`;
  ctx.lineWidth = highlight.width;
  ctx.beginPath();
  ctx.arc(c, c, radius - highlight.inset, -2.4, -0.7);
  ctx.stroke();
}

/** Strokes a circle of `radius` around (c, c) in `color`. */
export function strokeCircle(ctx: PaintContext, c: number, radius: number, color: string): void {
  ctx.strokeStyle = color;
  ctx.beginPath();
  ctx.arc(c, c, radius, 0, 2 * Math.PI);
  ctx.stroke();
}
