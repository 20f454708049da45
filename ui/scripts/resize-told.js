// A page is told its size whenever its viewport changes. The engine of Qt 6.8
// gives a page that was laid out while its window was hidden (the start page
// before the window first shows, a page loaded while the window is in the
// tray) its real size without a resize event, and a page that lays itself out
// on resize (charts, dashboards) would keep the size it first had. Where the
// engine sends the event itself, the sizes match and nothing more is sent.
(function () {
  try {
    var w = innerWidth, h = innerHeight;
    addEventListener('resize', function () { w = innerWidth; h = innerHeight; }, true);
    function watch() {
      if (!document.documentElement || typeof ResizeObserver !== 'function') return;
      new ResizeObserver(function () {
        if (innerWidth === w && innerHeight === h) return;
        w = innerWidth; h = innerHeight;
        dispatchEvent(new Event('resize'));
      }).observe(document.documentElement);
    }
    if (document.documentElement) watch();
    else document.addEventListener('DOMContentLoaded', watch, { once: true });
  } catch (e) {}
})();
