import { describe, expect, it } from 'vitest';
import {
  caretOpacity,
  cornerSpeedsFor,
  initialMotion,
  moveCorners,
  quadPoints,
  snapToDevicePixel,
  targetQuad,
  timeStep,
  type CaretMotion,
  type Quad
} from '../../../ui/editor/caret-geometry';

function quadAt(x: number, y: number, height = 20): Quad {
  return [
    { x, y },
    { x: x + 2.5, y },
    { x: x + 2.5, y: y + height },
    { x, y: y + height }
  ];
}

/** A bar resting at (0, 0) whose target has just been set elsewhere. */
function motionToward(target: Quad): CaretMotion {
  const motion = initialMotion(false);
  motion.corners = quadAt(0, 0);
  motion.snapNext = false;
  motion.target = target;
  return motion;
}

describe('snapping to device pixels', () => {
  it.each([
    [10.3, 1, 10],
    [10.3, 1.25, 10.4],
    [10.3, 2, 10.5],
    [10.2, 2, 10],
    [-0.3, 2, -0.5],
    [10.3, 0, 10]
  ])('puts %f at ratio %f on %f', (value, ratio, expected) => {
    expect(snapToDevicePixel(value, ratio)).toBeCloseTo(expected, 10);
  });
});

describe('the target quad', () => {
  const caret = { left: 100.4, top: 50.2, width: 0, bottom: 72.6 };
  const container = { left: 20, top: 10 };

  it.each([
    [1, 79, 82, 40, 63],
    [1.25, 79.2, 81.6, 40, 62.4],
    [2, 79, 81.5, 40, 62.5]
  ])('at ratio %f is a 2.5 px bar around the caret centre, relative to the container', (ratio, left, right, top, bottom) => {
    const quad = targetQuad(caret, container, ratio);
    const expected = [
      [left, top],
      [right, top],
      [right, bottom],
      [left, bottom]
    ];
    quad.forEach((p, i) => {
      expect(p.x).toBeCloseTo(expected[i][0], 10);
      expect(p.y).toBeCloseTo(expected[i][1], 10);
    });
  });

  it('centres on a caret rectangle that has a width', () => {
    const quad = targetQuad({ left: 40, top: 0, width: 4, bottom: 10 }, { left: 0, top: 0 }, 4);
    expect([quad[0].x, quad[1].x]).toEqual([40.75, 43.25]);
  });
});

describe('corner speeds by rank', () => {
  // Corner order: top-left, top-right, bottom-right, bottom-left.
  it.each([
    ['right', 5, 0, [10, 26, 40, 16]],
    ['left', -5, 0, [26, 10, 16, 40]],
    ['down', 0, 5, [10, 16, 26, 40]],
    ['up', 0, -5, [26, 40, 10, 16]],
    ['down and right, ties in corner order', 3, 3, [10, 16, 40, 26]],
    ['up and left, ties in corner order', -3, -3, [40, 16, 10, 26]],
    ['mostly right, a little down', 10, 1, [10, 26, 40, 16]],
    ['shorter than 0.001 px', 0.0005, 0, [20, 20, 20, 20]]
  ])('for a move %s', (_label, dx, dy, expected) => {
    expect(cornerSpeedsFor(dx, dy)).toEqual(expected);
  });
});

describe('the time step', () => {
  it.each([
    ['the first frame', 0, 1000, 0],
    ['a frame at 60 Hz', 1000, 1016, 0.016],
    ['a stalled frame', 1000, 1500, 0.05],
    ['a clock that went back', 1000, 990, 0]
  ])('is %s: %f to %f gives %f s', (_label, last, now, expected) => {
    expect(timeStep(last, now)).toBeCloseTo(expected, 10);
  });
});

describe('moving the corners', () => {
  it('moves each corner by 1 - e^(-speed dt) of its distance, the leading corner furthest', () => {
    const motion = motionToward(quadAt(100, 0));
    moveCorners(motion, 0.016);
    expect(motion.cornerSpeeds).toEqual([10, 26, 40, 16]);
    const share = (speed: number) => 100 * (1 - Math.exp(-speed * 0.016));
    expect(motion.corners.map((c) => c.x)).toEqual([
      expect.closeTo(share(10), 10),
      expect.closeTo(2.5 + share(26), 10),
      expect.closeTo(2.5 + share(40), 10),
      expect.closeTo(share(16), 10)
    ]);
    expect(motion.lastTargetOrigin).toEqual({ x: 100, y: 0 });
  });

  it('moves a stalled frame as far as 0.05 s, not as far as the time that passed', () => {
    const stalled = motionToward(quadAt(100, 0));
    moveCorners(stalled, timeStep(1000, 1500));
    const capped = motionToward(quadAt(100, 0));
    moveCorners(capped, 0.05);
    expect(stalled.corners).toEqual(capped.corners);
    expect(stalled.corners[0].x).toBeCloseTo(100 * (1 - Math.exp(-0.5)), 10);
  });

  it.each([
    ['the next target is to be taken at once', { snapNext: true }],
    ['motion is reduced', { reducedMotion: true }]
  ])('takes the target at once when %s', (_label, flags) => {
    const motion = Object.assign(motionToward(quadAt(100, 40)), flags);
    motion.cornerSpeeds = [10, 16, 26, 40];
    moveCorners(motion, 0.016);
    expect(motion.corners).toEqual(quadAt(100, 40));
    expect(motion.corners[0]).not.toBe(motion.target![0]);
    expect(motion.cornerSpeeds).toEqual([20, 20, 20, 20]);
    expect(motion.lastTargetOrigin).toEqual({ x: 100, y: 40 });
    expect(motion.snapNext).toBe(false);
  });

  it('keeps its speeds while the target moves by half a pixel or less', () => {
    const motion = motionToward(quadAt(0.4, 0.3));
    moveCorners(motion, 0.016);
    expect(motion.cornerSpeeds).toEqual([20, 20, 20, 20]);
    expect(motion.lastTargetOrigin).toEqual({ x: 0, y: 0 });
  });

  it('chooses new speeds when the target turns during a glide', () => {
    const motion = motionToward(quadAt(100, 0));
    moveCorners(motion, 0.016);
    motion.target = quadAt(100, 200);
    moveCorners(motion, 0.016);
    expect(motion.cornerSpeeds).toEqual([10, 16, 26, 40]);
  });

  it('does nothing without a target', () => {
    const motion = initialMotion(false);
    moveCorners(motion, 0.05);
    expect(motion).toEqual(initialMotion(false));
  });
});

describe('the opacity over time', () => {
  /** Runs frames of 0.125 s (exact in binary) and answers the opacity of each. */
  function frames(motion: CaretMotion, count: number): number[] {
    return Array.from({ length: count }, () => caretOpacity(motion, 0.125));
  }

  it('is 0.6 while gliding, then 1 for half a second of rest, then breathes from 1 down to 0.3 and back every 2 s', () => {
    const motion = motionToward(quadAt(100, 0));
    expect(frames(motion, 1)).toEqual([0.6]);
    motion.corners = quadAt(100, 0.4);
    const opacities = frames(motion, 24);
    // Rest begins with the first frame at the target: frames 1-3 are within the first 0.5 s.
    expect(opacities.slice(0, 3)).toEqual([1, 1, 1]);
    const breathing = (t: number) => 0.3 + 0.7 * (Math.sin(Math.PI * t) + 1) / 2;
    // From then on the breathing clock has run since the rest began: frame n shows (n - 1) / 8 s.
    opacities.slice(3).forEach((value, i) => expect(value).toBeCloseTo(breathing((i + 3) / 8), 10));
    expect(opacities[4]).toBeCloseTo(breathing(0.5), 10);
    expect(Math.min(...opacities)).toBeCloseTo(0.3, 10);
    expect(opacities[12]).toBeCloseTo(0.3, 10); // 1.5 s on the breathing clock
    expect(opacities[20]).toBeCloseTo(1, 10); // 2.5 s: back at full
  });

  it('restarts the rest after another glide', () => {
    const motion = motionToward(quadAt(0, 0));
    motion.corners = quadAt(0, 0);
    frames(motion, 12);
    motion.target = quadAt(50, 0);
    expect(frames(motion, 1)).toEqual([0.6]);
    expect(motion.wasSettled).toBe(false);
    motion.corners = quadAt(50, 0);
    expect(frames(motion, 3)).toEqual([1, 1, 1]);
    expect(motion.breathTime).toBe(0.25);
  });

  it.each([
    ['without a target', () => initialMotion(false)],
    ['when motion is reduced', () => Object.assign(motionToward(quadAt(100, 0)), { reducedMotion: true })]
  ])('is 1 %s and keeps the clocks still', (_label, make) => {
    const motion = make();
    expect(frames(motion, 3)).toEqual([1, 1, 1]);
    expect(motion.breathTime).toBe(0);
  });
});

it('writes the points as x,y pairs joined by single spaces', () => {
  expect(quadPoints(quadAt(1.5, 2, 18))).toBe('1.5,2 4,2 4,20 1.5,20');
});
