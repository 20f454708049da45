// Before-unload handlers would hold a navigation behind a question; pages
// shown here get none.
(function () {
  try {
    Object.defineProperty(window, 'onbeforeunload', { configurable: false, get: function () { return null; }, set: function () {} });
    var add = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function (type) {
      if (this === window && String(type).toLowerCase() === 'beforeunload') return;
      return add.apply(this, arguments);
    };
  } catch (e) {}
})();
