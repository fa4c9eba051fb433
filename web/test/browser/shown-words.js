// Every word of the loaded document as the reader draws it, read by moving the
// position slider over each word in turn; the slider is left at the first word.
// Runs inside the page and closes over nothing, so both Playwright's
// page.evaluate and the desktop harness's host.evaluate can send it there.
export function shownWords() {
  const $ = (id) => document.getElementById(id);
  const seek = $('seek');
  const to = (k) => {
    seek.value = String(k);
    seek.dispatchEvent(new Event('input'));
  };
  const count = Number($('progressLabel').textContent.split(' / ')[1]) || 0;
  const words = [];
  for (let k = 0; k < count; k++) {
    to(k);
    words.push($('left').textContent + $('pivotChar').textContent + $('right').textContent);
  }
  to(0);
  return words;
}
