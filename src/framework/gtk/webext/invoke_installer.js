// Evaluated by the web-process extension in each frame as soon as its window object exists, before
// any script of the page runs. It evaluates to a function that the extension calls with `send`, its
// native half: send(command, argumentsAsJsonText, resolve, reject) carries the call to the web
// view and later settles it with one of the two.
//
// Promise, JSON and TypeError are taken now, from the fresh global, so that the bridge keeps using
// the engine's own whatever the page later does to them; the property it defines can be neither
// replaced nor removed by the page.
(function (send) {
  'use strict';
  var stringify = JSON.stringify;
  var NativePromise = Promise;
  var NativeTypeError = TypeError;
  function invoke(command, args) {
    return new NativePromise(function (resolve, reject) {
      if (typeof command !== 'string' || command.indexOf('\u0000') !== -1) {
        throw new NativeTypeError('invoke: the command must be a text');
      }
      var text = stringify(args === undefined ? null : args);
      send(command, text === undefined ? 'null' : text, resolve, reject);
    });
  }
  Object.defineProperty(window, '__QUILLMORE__', {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false,
    configurable: false,
    writable: false
  });
})
