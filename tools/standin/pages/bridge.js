// Calls the client's native page functions through CefWebInstance and shows each answer.
// Every answer is also posted to /__report so that tests can read it over HTTP.
// "?call=NAME&params=JSON" in the page address makes the page call NAME by itself once loaded.
(function () {
  function show(line) {
    var log = document.getElementById('log');
    if (log) { log.textContent += line + '\n'; }
  }

  function report(entry) {
    try {
      var request = new XMLHttpRequest();
      request.open('POST', '/__report', true);
      request.setRequestHeader('Content-Type', 'application/json');
      request.send(JSON.stringify(entry));
    } catch (e) { /* a report that cannot be sent only misses the test's record */ }
  }

  function callNative(name, params, done) {
    if (typeof CefWebInstance === 'undefined' || typeof CefWebInstance.call !== 'function') {
      show(name + ': no CefWebInstance on this page');
      report({page: location.pathname, call: name, bridge: false});
      return;
    }
    show(name + ' <- ' + JSON.stringify(params));
    CefWebInstance.call(name, params, function (error, result) {
      show(name + ' -> error=' + error + ' ' + JSON.stringify(result));
      report({page: location.pathname, call: name, params: params, error: error, result: result});
      if (done) { done(error, result); }
    });
  }

  function notRegistered(error, result) {
    return error && result && result.message === 'Function does not exist.';
  }

  // Native functions are registered when the page has finished loading, so an early call
  // may find them missing: try again a few times.
  function autoCall() {
    var query = new URLSearchParams(location.search);
    var name = query.get('call');
    if (!name) { return; }
    var params = {};
    try { params = JSON.parse(query.get('params') || '{}'); } catch (e) { params = {}; }
    var tries = 0;
    (function attempt() {
      tries += 1;
      callNative(name, params, function (error, result) {
        if (notRegistered(error, result) && tries < 20) { setTimeout(attempt, 250); }
      });
    })();
  }

  window.callNative = callNative;
  window.addEventListener('load', function () { setTimeout(autoCall, 300); });
})();
