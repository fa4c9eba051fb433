// Registers the offline cache worker (sw.js beside the page) when the page is
// served to a browser. Inside the desktop host, recognised by its bridge object,
// and in browsers without service workers nothing is registered. A failed
// registration is ignored: the page works the same, only not offline.
export function registerOfflineWorker(win = globalThis) {
  if (win.__QUORIN__ || !win.navigator || !win.navigator.serviceWorker) return false;
  const register = () => {
    try {
      win.navigator.serviceWorker.register('./sw.js').catch(() => {});
    } catch {
      // Some browsers throw instead of rejecting (for instance in private windows).
    }
  };
  // Registering after the load event keeps the worker's precache from competing
  // with the page's own first load.
  if (win.document && win.document.readyState === 'complete') register();
  else win.addEventListener('load', register, { once: true });
  return true;
}
