var TOKEN = "__TOKEN__";
var Base = (function () {
  "use strict";

  var NO_ANSWER = "התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.";
  var FAILED = "משהו לא הצליח. נסו שוב.";
  var toastTimer = 0;
  var focusStack = [];

  function $(id) { return document.getElementById(id); }

  // Every API call carries the token; a refusal without an "error" text gets the general one.
  function api(path, body) {
    var init = { method: body === undefined ? "GET" : "POST",
      headers: { "X-Token": TOKEN, "Content-Type": "application/json" } };
    if (body !== undefined) init.body = JSON.stringify(body);
    return fetch(path, init).then(function (res) {
      return res.text().then(function (text) {
        var data;
        try { data = JSON.parse(text); } catch (e) { data = {}; }
        if (data === null || typeof data !== "object") data = {};
        if (res.status < 200 || res.status > 299) throw new Error(data.error ? String(data.error) : FAILED);
        return data;
      });
    }, function () { throw new Error(NO_ANSWER); });
  }

  function hideToast() {
    clearTimeout(toastTimer);
    var t = $("toast");
    if (t) t.hidden = true;
  }

  function toast(text, buttons, bad) {
    var t = $("toast"), box = $("toastBtns");
    if (!t) return;
    $("toastText").textContent = text == null ? "" : String(text);
    box.textContent = "";
    (buttons || []).forEach(function (b) {
      var el = document.createElement("button");
      el.type = "button";
      el.className = "btn";
      el.textContent = b.label;
      el.addEventListener("click", function () { hideToast(); if (b.run) b.run(); });
      box.appendChild(el);
    });
    t.classList.toggle("bad", !!bad);
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(hideToast, buttons && buttons.length ? 12000 : 5000);
  }

  function busy(text) {
    var b = $("busy");
    if (!b) return;
    $("busyText").textContent = text || "רגע...";
    b.hidden = !text;
  }

  function open(id) {
    var d = $(id);
    if (!d) return;
    focusStack.push(document.activeElement);
    d.hidden = false;
    var first = null, fields = d.querySelectorAll("input, textarea, select, button");
    for (var i = 0; i < fields.length && !first; i++) {
      var f = fields[i], tag = f.tagName;
      if ((tag === "INPUT" && f.type !== "hidden") || tag === "TEXTAREA" || tag === "SELECT" ||
          (tag === "BUTTON" && !f.classList.contains("x"))) first = f;
    }
    if (!first) first = d.querySelector("button");
    if (first) setTimeout(function () { first.focus(); }, 30);
  }

  function close(id) {
    var d = $(id);
    if (!d || d.hidden) return;
    d.hidden = true;
    var back = focusStack.pop();
    if (back && typeof back.focus === "function" && document.contains(back)) back.focus();
  }

  var askRun = null;
  function ask(title, text, yes, run) {
    $("askTitle").textContent = title == null ? "" : String(title);
    $("askText").textContent = text == null ? "" : String(text);
    $("askYes").textContent = yes || "כן";
    askRun = run;
    open("askDlg");
  }

  function firstRunShown() {
    var f = $("firstRun");
    return !!f && !f.hidden;
  }

  function showAbout(first) {
    $("firstRun").hidden = !first;
    $("aboutX").hidden = !!first;
    open("about");
  }

  // The maker's site is named once, by the signature footer's link.
  function siteURL() {
    var a = document.querySelector(".sig a");
    return a ? a.href : "";
  }

  // The site channel (version check and announcements) plugs in here once it is built.
  function checkUpdates() {}

  function start(aboutText, onReady) {
    $("aboutText").textContent = aboutText == null ? "" : String(aboutText);
    setInterval(function () { fetch("/alive").catch(function () {}); }, 5000);
    return api("/api/state").then(function (state) {
      $("startBtn").onclick = function () {
        api("/api/accept", {}).catch(function () {});
        close("about");
        if (onReady && typeof onReady.firstRunDone === "function") onReady.firstRunDone();
      };
      if (!state.prefs || state.prefs.accepted !== true) showAbout(true);
      setTimeout(function () { checkUpdates(false); }, 1500);
      return state;
    });
  }

  document.addEventListener("click", function (e) {
    var t = e.target;
    var closer = t.closest && t.closest("[data-close]");
    if (closer) { close(closer.getAttribute("data-close")); return; }
    if (t.classList && t.classList.contains("overlay") && t.id !== "about") { close(t.id); return; }
    // Outside links open in the user's own browser, never inside the program's window.
    var a = t.closest && t.closest("a[href]");
    if (a && a.getAttribute("href").indexOf("https://") === 0) {
      e.preventDefault();
      api("/api/link", { url: a.href }).catch(function () {});
    }
  });

  document.addEventListener("keydown", function (e) {
    if (e.key !== "Escape") return;
    var shown = Array.prototype.filter.call(document.querySelectorAll(".overlay"), function (d) { return !d.hidden; });
    var top = shown[shown.length - 1];
    if (top && !(top.id === "about" && firstRunShown())) {
      close(top.id);
      e.preventDefault();
    } else if ($("toast") && !$("toast").hidden) {
      hideToast();
    }
  });

  function wire(id, fn, ev) {
    var el = $(id);
    if (el) el.addEventListener(ev || "click", fn);
  }
  wire("toastX", hideToast);
  wire("aboutX", function () { close("about"); });
  wire("agree", function () { $("startBtn").disabled = !$("agree").checked; }, "change");
  wire("siteBtn", function () { api("/api/link", { url: siteURL() }).catch(function () {}); });
  wire("askYes", function () { close("askDlg"); if (askRun) askRun(); });
  wire("updBtn", function () { checkUpdates(true); });

  return { $: $, api: api, toast: toast, busy: busy, open: open, close: close, ask: ask,
    showAbout: showAbout, start: start };
})();
