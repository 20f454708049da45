// Each title a page sets goes to the program's main thread, where the engine
// handles it: a page setting thousands a second would hold that thread. The
// title is taken at most ten times a second, the last one set always.
// (A page that gets round this is stopped by its PagePolicy.)
(function () {
  try {
    var d = Object.getOwnPropertyDescriptor(Document.prototype, 'title');
    if (!d || !d.set || !d.get) return;
    var pending = null, timer = 0, last = 0;
    function apply() { timer = 0; last = Date.now(); var t = pending; pending = null; d.set.call(document, t); }
    Object.defineProperty(Document.prototype, 'title', {
      configurable: false, enumerable: d.enumerable,
      get: function () { return pending !== null ? pending : d.get.call(this); },
      set: function (v) {
        if (this !== document) return d.set.call(this, v);
        pending = String(v);
        if (!timer) timer = setTimeout(apply, Math.max(0, 100 - (Date.now() - last)));
      }
    });
  } catch (e) {}
})();
