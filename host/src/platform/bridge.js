// The page side of the host bridge, installed by the desktop host in the top frame
// before the page's own scripts. It defines window.__QUORIN__ (core.invoke, fs, path)
// and replaces alert and confirm with the host's native dialogs, which answer with
// promises. Every request is one JSON text sent to the host's "quorin" message
// handler; answers come back as JSON texts, rejections as plain texts. File contents
// travel as the bodies of requests to the app's own origin, never inside JSON.
//
// The message handler is reachable from any frame, so every request carries this
// run's secret, which the host writes into the copy of this script it installs in
// the top frame only; a frame of another origin cannot read it and is refused.
(() => {
  'use strict';
  const TOKEN = '@BRIDGE_TOKEN@';
  const BYTES = 'app://reader/.bridge/';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quorin;
  if (!channel || window.__QUORIN__) return;
  const post = channel.postMessage.bind(channel);
  const fetchFromHost = window.fetch.bind(window);

  const wellFormed = (key, value) => (typeof value === 'string' ? value.toWellFormed() : value);
  const asText = (error) => (error && typeof error.message === 'string' ? error.message : String(error));

  function request(op, args) {
    let message;
    try {
      // The host takes only well-formed text: a lone surrogate becomes U+FFFD here.
      message = JSON.stringify(Object.assign({}, args, { op }), wellFormed);
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return post({ token: TOKEN, request: message }).then(
      (answer) => (typeof answer === 'string' ? JSON.parse(answer) : null),
      (error) => { throw asText(error); });
  }

  function toBytes(contents) {
    if (contents instanceof ArrayBuffer) return new Uint8Array(contents);
    if (ArrayBuffer.isView(contents)) return new Uint8Array(contents.buffer, contents.byteOffset, contents.byteLength);
    if (Array.isArray(contents)) return Uint8Array.from(contents);
    throw new TypeError('contents must be a Uint8Array or an ArrayBuffer');
  }

  // One file operation as a request to the host's scheme: the path in the query, the
  // bytes as the body (write) or the answer's body (read); a refusal is the
  // answer's text.
  async function bytesRequest(action, path, body) {
    let answer;
    try {
      answer = await fetchFromHost(`${BYTES}${action}?path=${encodeURIComponent(path)}`, {
        method: body ? 'POST' : 'GET', headers: { 'X-Quorin-Token': TOKEN }, body, cache: 'no-store',
      });
    } catch (error) {
      throw asText(error);
    }
    if (!answer.ok) throw await answer.text();
    return answer;
  }

  function attempt(fn) {
    try {
      return fn();
    } catch (error) {
      return Promise.reject(asText(error));
    }
  }

  const dialogText = (value) => (value === undefined ? '' : String(value));

  const bridge = {
    core: {
      invoke: (cmd, args) => attempt(() => request('invoke', { cmd: String(cmd), args: args == null ? {} : args })),
      // The file named on the host's command line, told once: { url, name }, { error } or null.
      launchFile: () => request('launchFile'),
    },
    fs: {
      writeBinaryFile: (file, contents) => attempt(() => {
        const record = typeof file === 'string' ? { path: file, contents } : file;
        return bytesRequest('write', String(record.path), toBytes(record.contents)).then(() => null);
      }),
      readBinaryFile: (path) => attempt(() => bytesRequest('read', String(path))
        .then(async (answer) => new Uint8Array(await answer.arrayBuffer()))),
      removeFile: (path) => attempt(() => request('removeFile', { path: String(path) })),
    },
    path: {
      appCacheDir: () => request('appCacheDir'),
      join: (...parts) => attempt(() => request('join', { parts: parts.map(String) })),
    },
  };
  for (const part of Object.values(bridge)) Object.freeze(part);
  Object.defineProperty(window, '__QUORIN__', { value: Object.freeze(bridge), enumerable: false });

  window.alert = function alert(message) {
    return attempt(() => request('message', { text: dialogText(message) }).then(() => undefined));
  };
  window.confirm = function confirm(message) {
    return attempt(() => request('confirm', { text: dialogText(message) }).then((answer) => answer === true));
  };
})();
