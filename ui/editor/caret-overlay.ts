/**
 * Drives the animated caret's polygon: measures where the editor's caret is (at most once per
 * frame), lets the bar glide there frame by frame, and steps aside whenever the native caret
 * should show instead.
 */
import { createDOMRange, createRectsFromDOMRange } from '@lexical/selection';
import {
  $getSelection,
  $isRangeSelection,
  COMMAND_PRIORITY_CRITICAL,
  DELETE_CHARACTER_COMMAND,
  DELETE_LINE_COMMAND,
  DELETE_WORD_COMMAND,
  INSERT_LINE_BREAK_COMMAND,
  INSERT_PARAGRAPH_COMMAND,
  INSERT_TAB_COMMAND,
  REDO_COMMAND,
  REMOVE_TEXT_COMMAND,
  UNDO_COMMAND,
  type EditorState,
  type LexicalCommand,
  type LexicalEditor
} from 'lexical';
import { mergeRegister } from '@lexical/utils';
import {
  caretOpacity,
  initialMotion,
  moveCorners,
  quadPoints,
  snapCorners,
  targetQuad,
  timeStep,
  type CaretRect,
  type Quad
} from './caret-geometry';

export const CARET_ENABLED_CLASS = 'custom-caret-enabled';
export const CARET_NATIVE_CLASS = 'custom-caret-native';
const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

/**
 * Edits the framework performs from its own key handling, without an input event: they jump
 * like typing does.
 */
const JUMPING_COMMANDS: LexicalCommand<never>[] = [
  DELETE_CHARACTER_COMMAND,
  DELETE_WORD_COMMAND,
  DELETE_LINE_COMMAND,
  REMOVE_TEXT_COMMAND,
  INSERT_TAB_COMMAND,
  INSERT_PARAGRAPH_COMMAND,
  INSERT_LINE_BREAK_COMMAND,
  UNDO_COMMAND,
  REDO_COMMAND
] as LexicalCommand<never>[];

/** Whether an input of this type moves the caret with the text, so the bar jumps. */
export function isJumpingInput(inputType: string): boolean {
  return (
    inputType.startsWith('insert') ||
    inputType.startsWith('delete') ||
    inputType === 'historyUndo' ||
    inputType === 'historyRedo'
  );
}

/** The caret's rectangle in `state`, or null when there is no collapsed caret on screen. */
function readCaretRect(editor: LexicalEditor, state: EditorState): CaretRect | null {
  return state.read(() => {
    const selection = $getSelection();
    if (!$isRangeSelection(selection) || !selection.isCollapsed()) return null;
    const { anchor, focus } = selection;
    const range = createDOMRange(editor, anchor.getNode(), anchor.offset, focus.getNode(), focus.offset);
    if (!range) return null;
    const rect = createRectsFromDOMRange(editor, range)[0] ?? range.getBoundingClientRect();
    return rect.height > 0 ? rect : null;
  });
}

/**
 * Starts the caret overlay for `editor` over `container`, drawing into `svg`'s `polygon`.
 * The returned cleanup removes every listener, stops the drawing and brings the native caret back.
 */
export function attachAnimatedCaret(
  editor: LexicalEditor,
  container: HTMLElement,
  svg: SVGSVGElement,
  polygon: SVGPolygonElement
): () => void {
  const reducedMotionQuery = window.matchMedia(REDUCED_MOTION_QUERY);
  const motion = initialMotion(reducedMotionQuery.matches);
  let visible = false;
  let focused = false;
  let editable = editor.isEditable();
  let composing = false;
  let rafId: number | null = null;
  let measureId: number | null = null;
  let blurId: number | null = null;
  let lastTs = 0;
  let latestState: EditorState | null = null;
  let root: HTMLElement | null = null;
  let scrollContainer: HTMLElement | null = null;
  let svgSize = '';
  // What the polygon shows now: a frame that would draw the same leaves it alone.
  let drawnPoints = '';
  let drawnOpacity = '0';

  const suspended = () =>
    motion.reducedMotion || !focused || !editable || composing || editor.isComposing() || document.hidden;

  function setOpacity(value: string): void {
    if (value === drawnOpacity) return;
    drawnOpacity = value;
    polygon.setAttribute('opacity', value);
  }

  function draw(opacity: number): void {
    if (!motion.target) return;
    const points = quadPoints(motion.corners);
    if (points !== drawnPoints) {
      drawnPoints = points;
      polygon.setAttribute('points', points);
    }
    setOpacity(visible ? String(opacity) : '0');
  }

  function hide(): void {
    setOpacity('0');
    if (rafId !== null) cancelAnimationFrame(rafId);
    rafId = null;
    lastTs = 0;
  }

  function snapTo(quad: Quad): void {
    snapCorners(motion, quad);
    motion.breathTime = 0;
    motion.settledTime = 0;
    motion.wasSettled = false;
    draw(1);
  }

  function loopFrame(ts: number): void {
    rafId = requestAnimationFrame(loopFrame);
    if (!visible || !motion.target || suspended()) {
      hide();
      return;
    }
    // A measurement waits later in this frame; it decides between jump and glide, so the
    // corners move only after it (the time of this frame is carried into the next step).
    if (measureId !== null) return;
    const dt = timeStep(lastTs, ts);
    lastTs = ts;
    moveCorners(motion, dt);
    draw(caretOpacity(motion, dt));
  }

  function startLoop(): void {
    if (rafId === null) rafId = requestAnimationFrame(loopFrame);
  }

  function sizeSvg(): void {
    const width = Math.max(container.clientWidth, 1);
    const height = Math.max(container.clientHeight, 1);
    const size = `${width} ${height}`;
    if (size === svgSize) return;
    svgSize = size;
    svg.setAttribute('width', String(width));
    svg.setAttribute('height', String(height));
    svg.setAttribute('viewBox', `0 0 ${size}`);
  }

  function measure(): void {
    sizeSvg();
    if (!root || suspended()) {
      visible = false;
      hide();
      return;
    }
    const rect = readCaretRect(editor, latestState ?? editor.getEditorState());
    if (!rect) {
      visible = false;
      hide();
      return;
    }
    const quad = targetQuad(rect, container.getBoundingClientRect(), window.devicePixelRatio || 1);
    const hadTarget = motion.target !== null;
    motion.target = quad;
    visible = true;
    if (!hadTarget || motion.snapNext) snapTo(quad);
    startLoop();
  }

  function requestMeasure(state?: EditorState): void {
    if (state) latestState = state;
    if (measureId !== null) return;
    measureId = requestAnimationFrame(() => {
      measureId = null;
      measure();
    });
  }

  const onFocusIn = () => {
    focused = true;
    requestMeasure();
  };
  const onFocusOut = () => {
    if (blurId !== null) return;
    blurId = requestAnimationFrame(() => {
      blurId = null;
      focused = root !== null && root.contains(document.activeElement);
      if (!focused) {
        visible = false;
        hide();
      }
    });
  };
  const onBeforeInput = (event: InputEvent) => {
    if (isJumpingInput(event.inputType)) motion.snapNext = true;
  };
  const onCompositionStart = () => {
    composing = true;
    visible = false;
    root?.classList.add(CARET_NATIVE_CLASS);
    hide();
  };
  const onCompositionEnd = () => {
    composing = false;
    motion.snapNext = true;
    root?.classList.remove(CARET_NATIVE_CLASS);
    requestMeasure();
  };
  const onScroll = () => {
    motion.snapNext = true;
    requestMeasure();
  };

  function detachRoot(old: HTMLElement): void {
    old.classList.remove(CARET_ENABLED_CLASS, CARET_NATIVE_CLASS);
    old.removeEventListener('focusin', onFocusIn);
    old.removeEventListener('focusout', onFocusOut);
    old.removeEventListener('beforeinput', onBeforeInput, { capture: true });
    old.removeEventListener('compositionstart', onCompositionStart);
    old.removeEventListener('compositionend', onCompositionEnd);
    scrollContainer?.removeEventListener('scroll', onScroll);
    scrollContainer = null;
  }

  function attachRoot(next: HTMLElement): void {
    // Under reduced motion the class stays off, as when the preference is switched on later.
    if (!motion.reducedMotion) next.classList.add(CARET_ENABLED_CLASS);
    next.addEventListener('focusin', onFocusIn);
    next.addEventListener('focusout', onFocusOut);
    next.addEventListener('beforeinput', onBeforeInput, { capture: true });
    next.addEventListener('compositionstart', onCompositionStart);
    next.addEventListener('compositionend', onCompositionEnd);
    scrollContainer = next.parentElement;
    scrollContainer?.addEventListener('scroll', onScroll, { passive: true });
    focused = next.contains(document.activeElement);
    requestMeasure();
  }

  const onReducedMotion = (event: MediaQueryListEvent) => {
    motion.reducedMotion = event.matches;
    if (event.matches) {
      root?.classList.remove(CARET_ENABLED_CLASS);
      hide();
    } else {
      root?.classList.add(CARET_ENABLED_CLASS);
      requestMeasure();
    }
  };
  const onVisibility = () => {
    if (document.hidden) hide();
    else requestMeasure();
  };

  const resizeObserver = new ResizeObserver(() => requestMeasure());
  resizeObserver.observe(container);
  reducedMotionQuery.addEventListener('change', onReducedMotion);
  document.addEventListener('visibilitychange', onVisibility);

  const unregister = mergeRegister(
    editor.registerRootListener((next, previous) => {
      if (previous) detachRoot(previous);
      root = next;
      if (next) attachRoot(next);
    }),
    editor.registerUpdateListener(({ editorState }) => requestMeasure(editorState)),
    editor.registerEditableListener((value) => {
      editable = value;
      if (value) requestMeasure();
      else hide();
    }),
    ...JUMPING_COMMANDS.map((command) =>
      editor.registerCommand(
        command,
        () => {
          motion.snapNext = true;
          return false;
        },
        COMMAND_PRIORITY_CRITICAL
      )
    )
  );

  return () => {
    unregister();
    if (root) detachRoot(root);
    root = null;
    resizeObserver.disconnect();
    reducedMotionQuery.removeEventListener('change', onReducedMotion);
    document.removeEventListener('visibilitychange', onVisibility);
    if (measureId !== null) cancelAnimationFrame(measureId);
    if (blurId !== null) cancelAnimationFrame(blurId);
    measureId = null;
    blurId = null;
    hide();
  };
}
