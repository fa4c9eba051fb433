// Holds the pivot letter of the shown word on the display box's vertical centre
// line, and applies the two display settings: text size and pivot contrast.

export const SIZE_MIN = 18;
export const SIZE_MAX = 64;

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
export function pivotOffset(boxWidth, leftWidth, pivotWidth) {
  return boxWidth / 2 - (leftWidth + pivotWidth / 2);
}

// `els` holds the elements stage, line, left, pivotChar, measure, sizeVal, pivotVal.
export function createPivot(els) {
  const { stage, line, left, pivotChar, measure: measurer, sizeVal, pivotVal } = els;

  // The laid-out width of the text in the word line's style. Kept to the layout's
  // own sub-pixel precision: rounding both widths to whole pixels would put the
  // pivot up to 0.75 px off the centre line, and by a different amount per word.
  function measure(text) {
    measurer.textContent = text == null ? '' : String(text);
    return measurer.getBoundingClientRect().width;
  }

  function alignPivot() {
    const w = Math.round(stage.getBoundingClientRect().width);
    const offset = pivotOffset(w, measure(left.textContent), measure(pivotChar.textContent));
    line.style.setProperty('--x', `${offset}px`);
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

  return { measure, alignPivot, setSize, applyPivotContrast };
}
