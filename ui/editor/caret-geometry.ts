/**
 * The animated caret's arithmetic, kept free of the DOM: where the bar should be, how its four
 * corners follow that place, and how opaque it is drawn.
 */

export interface Point {
  x: number;
  y: number;
}

/** Top-left, top-right, bottom-right, bottom-left, relative to the overlay's container. */
export type Quad = [Point, Point, Point, Point];

export type CornerSpeeds = [number, number, number, number];

/** Follow rates per second, given to the corners from the trailing to the leading one. */
export const RANKED_SPEEDS: readonly number[] = [10, 16, 26, 40];
export const DEFAULT_SPEED = 20;
export const BREATH_FREQUENCY = 0.5;
export const BREATH_MIN_OPACITY = 0.3;
export const GLIDE_OPACITY = 0.6;
export const REST_BEFORE_BREATHING = 0.5;
export const BAR_HALF_WIDTH = 1.25;
/** A corner this close to its target point, in x and in y, is at rest. */
export const REST_TOLERANCE = 0.5;
/** Squared distance the target's origin must move before new speeds are chosen. */
export const MIN_RETARGET_DISTANCE_SQ = 0.25;
export const MIN_DIRECTION_LENGTH = 0.001;
/** Longest time step in seconds, so that a stalled frame does not throw the bar across. */
export const MAX_TIME_STEP = 0.05;

/** The part of the caret's state that moving and fading read and change. */
export interface CaretMotion {
  corners: Quad;
  target: Quad | null;
  lastTargetOrigin: Point;
  cornerSpeeds: CornerSpeeds;
  snapNext: boolean;
  breathTime: number;
  settledTime: number;
  wasSettled: boolean;
  reducedMotion: boolean;
}

export function initialMotion(reducedMotion: boolean): CaretMotion {
  return {
    corners: [
      { x: 0, y: 0 },
      { x: 0, y: 0 },
      { x: 0, y: 0 },
      { x: 0, y: 0 }
    ],
    target: null,
    lastTargetOrigin: { x: 0, y: 0 },
    cornerSpeeds: defaultSpeeds(),
    snapNext: true,
    breathTime: 0,
    settledTime: 0,
    wasSettled: false,
    reducedMotion
  };
}

function defaultSpeeds(): CornerSpeeds {
  return [DEFAULT_SPEED, DEFAULT_SPEED, DEFAULT_SPEED, DEFAULT_SPEED];
}

export function copyQuad(quad: Quad): Quad {
  return quad.map((p) => ({ x: p.x, y: p.y })) as Quad;
}

/** Rounds a CSS pixel coordinate to the nearest device pixel; a missing ratio counts as 1. */
export function snapToDevicePixel(value: number, ratio: number): number {
  const r = ratio > 0 ? ratio : 1;
  return Math.round(value * r) / r;
}

export interface CaretRect {
  left: number;
  top: number;
  width: number;
  bottom: number;
}

/** The bar for a caret rectangle: 2.5 px wide around its centre line, relative to the container. */
export function targetQuad(caret: CaretRect, container: { left: number; top: number }, ratio: number): Quad {
  const x = caret.left + caret.width / 2 - container.left;
  const top = snapToDevicePixel(caret.top - container.top, ratio);
  const bottom = snapToDevicePixel(caret.bottom - container.top, ratio);
  const left = snapToDevicePixel(x - BAR_HALF_WIDTH, ratio);
  const right = snapToDevicePixel(x + BAR_HALF_WIDTH, ratio);
  return [
    { x: left, y: top },
    { x: right, y: top },
    { x: right, y: bottom },
    { x: left, y: bottom }
  ];
}

/**
 * Speeds for a move of the target's origin by (dx, dy): the corner furthest ahead along the move
 * follows fastest, so the bar stretches the way it travels. Ties keep the corner order.
 */
export function cornerSpeedsFor(dx: number, dy: number): CornerSpeeds {
  const length = Math.hypot(dx, dy);
  if (length < MIN_DIRECTION_LENGTH) return defaultSpeeds();
  const ux = dx / length;
  const uy = dy / length;
  const scores = [-ux - uy, ux - uy, ux + uy, -ux + uy];
  const order = [0, 1, 2, 3].sort((a, b) => scores[a] - scores[b] || a - b);
  const speeds = defaultSpeeds();
  order.forEach((corner, rank) => {
    speeds[corner] = RANKED_SPEEDS[rank];
  });
  return speeds;
}

/** Seconds between two frame time stamps (ms), capped; the first frame (lastTs 0) steps by 0. */
export function timeStep(lastTs: number, now: number): number {
  if (lastTs === 0) return 0;
  return Math.min(Math.max(now - lastTs, 0) / 1000, MAX_TIME_STEP);
}

/** Takes the target at once: no glide, default speeds. */
export function snapCorners(motion: CaretMotion, quad: Quad): void {
  motion.corners = copyQuad(quad);
  motion.lastTargetOrigin = { x: quad[0].x, y: quad[0].y };
  motion.cornerSpeeds = defaultSpeeds();
  motion.snapNext = false;
}

/** Moves every corner toward the target by its share of the remaining distance for dt seconds. */
export function moveCorners(motion: CaretMotion, dt: number): void {
  const target = motion.target;
  if (!target) return;
  if (motion.reducedMotion || motion.snapNext) {
    snapCorners(motion, target);
    return;
  }
  const dx = target[0].x - motion.lastTargetOrigin.x;
  const dy = target[0].y - motion.lastTargetOrigin.y;
  if (dx * dx + dy * dy > MIN_RETARGET_DISTANCE_SQ) {
    motion.cornerSpeeds = cornerSpeedsFor(dx, dy);
    motion.lastTargetOrigin = { x: target[0].x, y: target[0].y };
  }
  motion.corners.forEach((corner, i) => {
    const share = 1 - Math.exp(-motion.cornerSpeeds[i] * dt);
    corner.x += (target[i].x - corner.x) * share;
    corner.y += (target[i].y - corner.y) * share;
  });
}

function isGliding(motion: CaretMotion, target: Quad): boolean {
  return motion.corners.some(
    (c, i) => Math.abs(c.x - target[i].x) > REST_TOLERANCE || Math.abs(c.y - target[i].y) > REST_TOLERANCE
  );
}

/** Opacity for this step: dimmed while gliding, full for a moment at rest, then breathing. */
export function caretOpacity(motion: CaretMotion, dt: number): number {
  const target = motion.target;
  if (!target || motion.reducedMotion) return 1;
  motion.breathTime += dt;
  if (isGliding(motion, target)) {
    motion.wasSettled = false;
    return GLIDE_OPACITY;
  }
  if (!motion.wasSettled) {
    motion.wasSettled = true;
    motion.breathTime = 0;
    motion.settledTime = 0;
  }
  motion.settledTime += dt;
  if (motion.settledTime < REST_BEFORE_BREATHING) return 1;
  const wave = (Math.sin(2 * Math.PI * BREATH_FREQUENCY * motion.breathTime) + 1) / 2;
  return BREATH_MIN_OPACITY + (1 - BREATH_MIN_OPACITY) * wave;
}

/** Hundredths of a CSS pixel: finer steps cannot be seen, and a bar at rest then stops changing. */
function drawn(value: number): number {
  return Math.round(value * 100) / 100;
}

/** The polygon's points attribute. */
export function quadPoints(quad: Quad): string {
  return quad.map((p) => `${drawn(p.x)},${drawn(p.y)}`).join(' ');
}
