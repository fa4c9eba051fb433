// Runs scripts in the page of a desktop host started without WebDriver (a host under
// WebDriver never shows its native file dialog: WebKit answers the page's file
// requests itself). The host is started with WEBKIT_INSPECTOR_HTTP_SERVER set to
// `127.0.0.1:<port>`; WebKit's remote debugging server then lists the page on that port and
// takes its protocol over a WebSocket (node --experimental-websocket).
//
//   const page = await connectPage(port, timeoutMs)
//   await page.evaluate(expression)   the expression's value (JSON-able), thrown on an exception
//   await page.waitFor(expression, timeoutMs)   polls until truthy
//   page.close()
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function connectPage(port, timeout = 30000) {
  if (typeof WebSocket === 'undefined') throw new Error('no WebSocket in this node: run it with --experimental-websocket');
  const end = Date.now() + timeout;
  let socketPath;
  while (!socketPath) {
    try {
      const list = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      socketPath = /\/socket\/\d+\/\d+\/WebPage/.exec(list)?.[0];
    } catch { /* the server is not up yet */ }
    if (!socketPath) {
      if (Date.now() > end) throw new Error(`no page to debug on port ${port}`);
      await sleep(50);
    }
  }
  const ws = new WebSocket(`ws://127.0.0.1:${port}${socketPath}`);
  let target;
  let nextId = 1;
  const pending = new Map();
  ws.onmessage = (e) => {
    const m = JSON.parse(String(e.data));
    if (m.method === 'Target.targetCreated' && !m.params.targetInfo.isProvisional) target = m.params.targetInfo.targetId;
    if (m.method === 'Target.didCommitProvisionalTarget') target = m.params.newTargetId;
    if (m.method !== 'Target.dispatchMessageFromTarget') return;
    const reply = JSON.parse(m.params.message);
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    const r = reply.result;
    if (reply.error || r.wasThrown) waiting.reject(new Error(`page: ${reply.error?.message || r.result.description}`));
    else waiting.resolve(r.result.value);
  };
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = () => reject(new Error('the debugging socket failed')); });
  while (!target) {
    if (Date.now() > end) throw new Error('the debugging server named no page target');
    await sleep(20);
  }
  const page = {
    evaluate(expression) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        const message = JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } });
        ws.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: target, message } }));
        setTimeout(() => { if (pending.delete(id)) reject(new Error(`page did not answer: ${expression}`)); }, 30000);
      });
    },
    async waitFor(expression, wait = 20000) {
      const until = Date.now() + wait;
      for (;;) {
        if (await page.evaluate(`!!(${expression})`)) return;
        if (Date.now() > until) throw new Error(`timed out waiting for ${expression}`);
        await sleep(100);
      }
    },
    close: () => ws.close(),
  };
  return page;
}
