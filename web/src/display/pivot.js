// Holds the pivot letter of the shown word on the display box's vertical centre
// line, and applies the two display settings: text size and pivot contrast.
import { splitForDisplay } from '../core/text.js';

// The pivot filter for a contrast slider value: c limited to 0.3..1.7 (1 when the
// value is not a number or is 0), brightness running linearly from 0.8 to 1.3.
export function pivotFilter(v) {
  let c = Number(v);
  if (Number.isNaN(c) || c === 0) c = 1;
  c = Math.min(1.7, Math.max(0.3, c));
  const b = 0.8 + (c - 0.3) * (0.5 / 1.4);
  return { c, b, filter: `contrast(${c}) saturate(${c}) brightness(${b})`, label: c.toFixed(1) };
}

// The horizontal offset that puts the middle of the pivot on the box's centre line.
function pivotOffset(boxWidth, leftWidth, pivotWidth) {
  return boxWidth / 2 - (leftWidth + pivotWidth / 2);
}

// The size at which a word whose widths at size `size` are l (left of the pivot),
// p (the pivot) and r (right of it) keeps both sides within `half` of the centre
// line: `size` itself when it fits, otherwise the size scaled down by the side
// that overflows most, in quarter pixels, never below 1 px.
function fittedSize(size, half, l, p, r) {
  const reach = Math.max(l, r) + p / 2;
  if (reach <= half) return size;
  return Math.max(1, Math.floor(((size * half) / reach) * 4) / 4);
}

// A word is fitted this far inside the box's edges, so that a width rounded in
// layout never brings a scrollbar.
const EDGE_PX = 1;

// Beyond this many remembered widths the cache starts over, so a long book's
// vocabulary cannot grow it without bound.
const WIDTHS_MAX = 20000;

// `els` holds the elements stage, line, left, pivotChar, right, measure, sizeVal, pivotVal.
export function createPivot(els) {
  const { stage, line, left, pivotChar, right, measure: measurer, sizeVal, pivotVal } = els;

  // Laid-out widths already measured, by text. Words repeat heavily in real text,
  // so most words are aligned without laying out the measurer at all. A width
  // holds for one font size, one font and one device pixel ratio (page zoom); the
  // cache is emptied when any of them changes, and when fonts finish loading.
  const widths = new Map();
  // Sizes and widths of the words drawn smaller to fit, by box width and parts.
  const fits = new Map();
  let widthsFor = '';
  const fonts = stage.ownerDocument?.fonts;
  if (fonts && typeof fonts.addEventListener === 'function') {
    fonts.addEventListener('loadingdone', () => widths.clear());
  }

  // The laid-out width of the text in the word line's style. Kept to the layout's
  // own sub-pixel precision: rounding both widths to whole pixels would put the
  // pivot up to 0.75 px off the centre line, and by a different amount per word.
  function measure(text) {
    const t = text == null ? '' : String(text);
    const view = stage.ownerDocument?.defaultView;
    const key = `${stage.style.fontSize} ${stage.style.fontFamily} ${view ? view.devicePixelRatio : 1}`;
    if (key !== widthsFor || widths.size >= WIDTHS_MAX) {
      widths.clear();
      fits.clear();
      widthsFor = key;
    }
    let w = widths.get(t);
    if (w === undefined) {
      measurer.textContent = t;
      w = measurer.getBoundingClientRect().width;
      widths.set(t, w);
    }
    return w;
  }

  // W, the display box's width as last read from the layout, and its padding.
  let boxWidth = null;
  let padding = 0;

  // The word's widths at `px` (the measurer drawn at that size for the moment).
  function widthsAt(px, texts) {
    measurer.style.fontSize = `${px}px`;
    const out = texts.map((t) => {
      measurer.textContent = t;
      return measurer.getBoundingClientRect().width;
    });
    measurer.style.fontSize = '';
    return out;
  }

  // Size and widths for a word too wide for the box at the chosen size: the
  // estimate from its widths, lowered until both sides fit. Remembered per word.
  function fit(w, half, parts, size) {
    const key = `${w}\u0000${parts.join('\u0000')}`;
    let f = fits.get(key);
    if (f === undefined) {
      let px = size;
      let [l, p, r] = parts.map(measure);
      // Each round rescales by the measured overflow; the fixed letter spacing
      // makes widths shrink a little less than the size, hence the rounds.
      for (let k = 0; k < 40 && px > 1 && Math.max(l, r) + p / 2 > half; k++) {
        px = Math.max(1, Math.min(fittedSize(px, half, l, p, r), px - 0.25));
        [l, p, r] = widthsAt(px, parts);
      }
      f = { px, l, p };
      fits.set(key, f);
    }
    return f;
  }

  function place(w) {
    const parts = [left.textContent, pivotChar.textContent, right.textContent];
    const [l, p, r] = parts.map(measure);
    const half = w / 2 - padding - EDGE_PX;
    let offset;
    if (Math.max(l, r) + p / 2 <= half) {
      if (line.style.fontSize !== '') line.style.fontSize = '';
      offset = pivotOffset(w, l, p);
    } else {
      const size = parseFloat(stage.ownerDocument.defaultView.getComputedStyle(stage).fontSize);
      const f = fit(w, half, parts, size);
      line.style.fontSize = `${f.px}px`;
      offset = pivotOffset(w, f.l, f.p);
    }
    line.style.setProperty('--x', `${offset}px`);
  }

  // Aligns after reading the box's width afresh: for resizes, the size watch and
  // font-size changes.
  function alignPivot() {
    boxWidth = Math.round(stage.getBoundingClientRect().width);
    const cs = stage.ownerDocument.defaultView.getComputedStyle(stage);
    padding = Math.max(parseFloat(cs.paddingLeft) || 0, parseFloat(cs.paddingRight) || 0);
    place(boxWidth);
  }

  // Aligns a newly rendered word with the width read at the last alignment. The
  // box's size does not follow the word, and every change of it reaches the size
  // watch, which realigns before the next paint; so a word whose widths are
  // remembered is aligned without forcing a layout, and the browser lays the
  // render out once, when it draws the frame.
  function alignWord() {
    if (boxWidth === null) alignPivot();
    else place(boxWidth);
  }

  function setSize(n) {
    stage.style.fontSize = `${n}px`;
    sizeVal.textContent = `${n}px`;
    alignPivot();
  }

  function applyPivotContrast(v) {
    const { filter, label } = pivotFilter(v);
    pivotChar.style.filter = filter;
    pivotVal.textContent = label;
  }

  // Measures the parts of the words shown next at the next animation frame,
  // when the frame lays the page out anyway, so that the tick that shows them
  // finds their widths remembered and forces no layout of its own.
  const frame = stage.ownerDocument?.defaultView?.requestAnimationFrame;
  let ahead = null;
  function measureAhead(text) {
    if (typeof frame !== 'function') return;
    if (ahead === null) {
      frame.call(stage.ownerDocument.defaultView, () => {
        const { left: l, pivot: p, right: r } = splitForDisplay(ahead);
        ahead = null;
        measure(l);
        measure(p);
        measure(r);
      });
    }
    ahead = text;
  }

  return { measure, measureAhead, alignPivot, alignWord, setSize, applyPivotContrast };
}
