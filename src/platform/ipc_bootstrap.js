// @ts-nocheck: runs in the page before any module, outside the interface's type checking.
// Injected into the top frame only, before the page's own scripts. It holds this run's invoke key
// in a closure, so only calls made through it reach the host.
(() => {
  const key = '__QUOR_INVOKE_KEY__';
  const handler = window.webkit.messageHandlers.quor;
  const post = handler.postMessage.bind(handler);
  const fetchNative = window.fetch.bind(window);
  const invoke = (command, argsJson) =>
    post('{"key":' + JSON.stringify(key) + ',"cmd":' + JSON.stringify(command) + ',"args":' + argsJson + '}');
  // Commands whose bytes travel raw: a POST to the reserved path, arguments in headers. Resolves
  // with the answer's bytes (an ArrayBuffer); rejects with the host's error text.
  const invokeRaw = async (command, headers, body) => {
    const response = await fetchNative('/__quor_ipc__/' + encodeURIComponent(command), {
      method: 'POST',
      headers: Object.assign({}, headers, { 'Quor-Invoke-Key': key }),
      body: body === undefined ? new Uint8Array(0) : body,
      cache: 'no-store'
    });
    if (!response.ok) throw await response.text();
    return response.arrayBuffer();
  };
  Object.defineProperty(window, '__QUOR_IPC__', {
    value: Object.freeze({ invoke, invokeRaw }),
    enumerable: false,
    configurable: false,
    writable: false
  });
})();
