// The page on screen read from its top to its bottom over its time: it rests
// at the top, moves down at an even pace (easing in and out), and rests at the
// bottom until its time is up. Run in the program's own script world, only in
// the page told to scroll, with the milliseconds it has left; running it
// again starts over, window.__zentrovaScroll.stop() ends it.
//
// The position is set on every frame. Where the page's height is measured at
// every frame too, a page that grows while it loads (late images, lazy parts)
// is still read to its real bottom. A frame that comes late does not jump:
// each frame moves the reading on by at most 50 ms of its pace, and the frames
// after it catch up the time lost; the rest at the bottom leaves room for
// that.
(function (total) {
  var was = window.__zentrovaScroll;
  if (was) was.stop();
  var restMs = Math.min(2000, total / 5);
  var moveMs = Math.max(1, total - 2 * restMs);
  // Easing at both ends of the move: a quarter of a second at most, a tenth
  // of a short move.
  var ease = Math.min(0.1, 250 / moveMs);
  var peak = 1 / (1 - ease);
  function along(f) {
    if (f <= 0) return 0;
    if (f >= 1) return 1;
    if (f < ease) return 0.5 * peak * f * f / ease;
    if (f > 1 - ease) return 1 - 0.5 * peak * (1 - f) * (1 - f) / ease;
    return peak * (f - ease / 2);
  }
  var start = performance.now();
  var moved = 0;  // milliseconds of the move shown so far
  var last = -1;
  var frame = 0;
  var self = { stop: function () { if (frame) cancelAnimationFrame(frame); frame = 0; } };
  window.__zentrovaScroll = self;
  function step(now) {
    frame = 0;
    if (window.__zentrovaScroll !== self) return;
    var root = document.scrollingElement || document.documentElement;
    if (!root) { frame = requestAnimationFrame(step); return; }
    var bottom = Math.max(0, root.scrollHeight - root.clientHeight);
    var due = now - start - restMs;
    if (due > moved) moved += Math.min(due - moved, 50);
    var y = Math.round(bottom * along(moved / moveMs));
    if (y !== last || Math.round(window.scrollY) !== y) {
      window.scrollTo({ left: window.scrollX, top: y, behavior: 'instant' });
      last = y;
    }
    // Until its time is up and the move has been shown to its end.
    if (now - start < total || moved < moveMs) frame = requestAnimationFrame(step);
  }
  frame = requestAnimationFrame(step);
})
