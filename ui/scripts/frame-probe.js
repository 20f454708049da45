// How far the document in a page has drawn, asked in the program's own
// script world: 0 nothing of it yet (still the empty document, still being
// parsed, or its fonts still coming), 1 a frame of the parsed document with
// its fonts, 2 a frame after the page with everything in it had loaded. A
// frame is counted two animation frames after the state was first seen; an
// engine that throttles a view it considers hidden never gets there.
// Answered with the document's age in ms (since its navigation began): in a
// view loaded in place, the document being replaced answers until the new
// one is there.
(function () {
  var drawn = function () { return [window.__zentrovaDrawn || 0, performance.now()]; };
  if (document.URL === 'about:blank' || document.readyState === 'loading' || document.fonts.status !== 'loaded')
    return drawn();
  var state = document.readyState === 'complete' ? 2 : 1;
  if (window.__zentrovaSeen !== state) {
    window.__zentrovaSeen = state;
    requestAnimationFrame(function () {
      requestAnimationFrame(function () { window.__zentrovaDrawn = Math.max(window.__zentrovaDrawn || 0, state); });
    });
  }
  return drawn();
})()
