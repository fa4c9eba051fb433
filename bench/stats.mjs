// Small figures the benchmarks share: the median of a list of timings, and the
// time one synchronous call takes.
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export const timed = (fn) => {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
};
