// @ts-nocheck: runs in the page before any module, outside the interface's type checking.
// Injected into the top frame only, before the page's own scripts. It holds this run's invoke key
// in a closure, so only calls made through it reach the host.
(() => {
  const key = '__QUOR_INVOKE_KEY__';
  const handler = window.webkit.messageHandlers.quor;
  const post = handler.postMessage.bind(handler);
  const invoke = (command, argsJson) =>
    post('{"key":' + JSON.stringify(key) + ',"cmd":' + JSON.stringify(command) + ',"args":' + argsJson + '}');
  Object.defineProperty(window, '__QUOR_IPC__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false
  });
})();
