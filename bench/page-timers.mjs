// Shared by the page benchmarks: a script for page.addInitScript that records, in
// window.__callbacks, each timer callback's delay, start and duration.
export function timeCallbacks() {
  const original = window.setTimeout;
  window.__callbacks = [];
  window.setTimeout = function (fn, ms, ...rest) {
    if (typeof fn !== 'function') return original(fn, ms, ...rest);
    return original(function (...args) {
      const t0 = performance.now();
      fn.apply(this, args);
      window.__callbacks.push([ms, t0, performance.now() - t0]);
    }, ms, ...rest);
  };
}
