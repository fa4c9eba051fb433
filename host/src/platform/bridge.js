// The page side of the host bridge, installed by the desktop host in the top frame
// before the page's own scripts. It defines window.__QUORIN__ (core.invoke, fs, path)
// and replaces alert and confirm with the host's native dialogs, which answer with
// promises. Every request is one JSON text sent to the host's "quorin" message
// handler; answers come back as JSON texts, rejections as plain texts. File contents
// never travel inside JSON: they cross as slices of a few megabytes, each a base64
// text that JavaScriptCore encodes and decodes natively on both sides (the channel
// carries no typed arrays), two slices under way at a time.
//
// The message handler is reachable from any frame, so every request carries this
// run's secret, which the host writes into the copy of this script it installs in
// the top frame only; a frame of another origin cannot read it and is refused.
(() => {
  'use strict';
  const TOKEN = '@BRIDGE_TOKEN@';
  // Bytes per message, and messages under way at once: measured fastest here.
  const SLICE = 2 * 1024 * 1024;
  const IN_FLIGHT = 2;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quorin;
  if (!channel || window.__QUORIN__) return;
  const post = channel.postMessage.bind(channel);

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

  function bytesMessage(message) {
    return post(Object.assign({ token: TOKEN }, message)).catch((error) => { throw asText(error); });
  }

  // Runs step(k) for k = from, from + 1, ... below `count`, IN_FLIGHT at a time, in
  // order of k; the first failure stops further steps and is the result.
  async function inSlices(from, count, step) {
    let next = from;
    let failed = false;
    const lane = async () => {
      while (next < count && !failed) {
        const k = next++;
        try {
          await step(k);
        } catch (error) {
          failed = true;
          throw error;
        }
      }
    };
    await Promise.all(Array.from({ length: IN_FLIGHT }, lane));
  }

  // The first slice creates or empties the file (an empty file is one empty slice);
  // the host takes the messages in the order sent, so the later slices find it.
  async function writeBytes(path, bytes) {
    const send = (k) => bytesMessage({
      bytes: 'write', path, offset: k * SLICE, data: bytes.subarray(k * SLICE, (k + 1) * SLICE).toBase64(),
    });
    await inSlices(0, Math.max(1, Math.ceil(bytes.length / SLICE)), send);
  }

  // The first slice gives the file's size; the rest are decoded straight into
  // their place in the result.
  async function readBytes(path) {
    const ask = (k) => bytesMessage({ bytes: 'read', path, offset: k * SLICE, length: SLICE });
    const first = await ask(0);
    const out = new Uint8Array(first.size);
    const put = (k, answer) => {
      const { written } = out.subarray(k * SLICE, (k + 1) * SLICE).setFromBase64(answer.data);
      if (answer.size !== out.length || written !== Math.min(SLICE, out.length - k * SLICE)) {
        throw `el archivo cambió mientras se leía: ${path}`;
      }
    };
    put(0, first);
    await inSlices(1, Math.ceil(out.length / SLICE), async (k) => put(k, await ask(k)));
    return out;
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
        return writeBytes(String(record.path), toBytes(record.contents)).then(() => null);
      }),
      readBinaryFile: (path) => attempt(() => readBytes(String(path))),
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
