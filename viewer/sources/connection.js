// The WebSocket connection to the stream: connects, hands every binary message on as an
// ArrayBuffer, and reconnects after a loss with a back-off that doubles up to a few seconds.

export const DEFAULT_STREAM_URL = 'ws://127.0.0.1:12345';
export const FIRST_RETRY_MILLIS = 250;
export const LONGEST_RETRY_MILLIS = 4000;
// How much of the program's past a page just opened asks for, in seconds.
export const HISTORY_SECONDS = 60;

// What the program that served the page says about itself ({product, version}), or null when
// the page came from elsewhere (scripts/view's server has no /version.json; a file has no server).
export async function servingProgram(fetchFunction = globalThis.fetch) {
  try {
    const response = await fetchFunction('/version.json', { cache: 'no-cache' });
    if (!response.ok) return null;
    const info = await response.json();
    return info?.product === 'vantrel' ? info : null;
  } catch {
    return null;
  }
}

// The stream's default address: the program serves the page on the stream's own port.
export function defaultStreamUrl(pageLocation, program) {
  return program ? `ws://${pageLocation.host}` : DEFAULT_STREAM_URL;
}

// The stream's address: the page's `?ws=` parameter when it holds a ws:// or wss:// URL.
export function streamUrl(search, fallback = DEFAULT_STREAM_URL) {
  const wanted = new URLSearchParams(search).get('ws');
  if (!wanted) return { url: fallback };
  try {
    const url = new URL(wanted);
    if (url.protocol === 'ws:' || url.protocol === 'wss:') return { url: url.href };
  } catch {
    // falls through to the error below
  }
  return { url: fallback, error: `ignored ?ws=${wanted}: not a ws:// or wss:// address` };
}

// `url` asking the program to send first what it holds of the last `seconds` (whole, rounded up),
// then the live stream.
export function withHistory(url, seconds) {
  const asked = new URL(url);
  asked.searchParams.set('history', String(Math.ceil(seconds)));
  return asked.href;
}

export class StreamConnection {
  // onOpen(), onRecord(ArrayBuffer), onState({state, url, retryMillis, connections}), and
  // historySeconds(): how much of the program's past each new connection asks for (0: none).
  constructor(url, handlers, { WebSocketClass = globalThis.WebSocket, setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
    this.url = url;
    this.handlers = handlers;
    this.WebSocketClass = WebSocketClass;
    // Called as plain functions: browsers refuse a timer function called on another object.
    this.setTimer = (callback, millis) => setTimer(callback, millis);
    this.clearTimer = (timer) => clearTimer(timer);
    this.retryMillis = FIRST_RETRY_MILLIS;
    this.connections = 0;
    this.socket = null;
    this.timer = null;
    this.stopped = true;
  }

  start() {
    this.stopped = false;
    this.connect();
  }

  stop() {
    this.stopped = true;
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
    if (this.socket) {
      this.socket.onclose = null;
      this.socket.close();
    }
    this.socket = null;
    this.report('stopped');
  }

  connect() {
    this.timer = null;
    this.report('connecting');
    let socket;
    try {
      const seconds = this.handlers.historySeconds?.() ?? 0;
      socket = new this.WebSocketClass(seconds > 0 ? withHistory(this.url, seconds) : this.url);
    } catch (error) {
      this.handlers.onError?.(String(error?.message ?? error));
      this.retryLater();
      return;
    }
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => {
      this.retryMillis = FIRST_RETRY_MILLIS;
      this.connections++;
      this.handlers.onOpen?.();
      this.report('open');
    };
    socket.onmessage = (event) => {
      if (typeof event.data === 'string') this.handlers.onError?.('the stream sent a text message');
      else this.handlers.onRecord(event.data);
    };
    // A refused or lost connection ends in close (error comes first and says nothing more).
    socket.onclose = () => {
      this.socket = null;
      if (!this.stopped) this.retryLater();
    };
    this.socket = socket;
  }

  retryLater() {
    const wait = this.retryMillis;
    this.retryMillis = Math.min(this.retryMillis * 2, LONGEST_RETRY_MILLIS);
    this.report('waiting', wait);
    this.timer = this.setTimer(() => this.connect(), wait);
  }

  report(state, retryMillis = 0) {
    this.state = state;
    this.handlers.onState?.({ state, url: this.url, retryMillis, connections: this.connections });
  }
}
