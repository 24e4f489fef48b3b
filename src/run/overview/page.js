"use strict";
(function () {
  var selftest = /[?&]selftest\b/.test(location.search), errors = [];
  if (selftest) {
    window.addEventListener("error", function (e) {
      var t = e.target;
      errors.push(t && t !== window && (t.src || t.href) ? "cannot load " + (t.src || t.href) : String(e.message));
    }, true);
  }
  function key(cell) {
    var v = cell.getAttribute("data-v");
    if (v === null) return cell.textContent.trim().toLowerCase();
    return v === "" ? null : parseFloat(v);
  }
  function sort(table, column) {
    var head = table.tHead.rows[0].cells, body = table.tBodies[0];
    var down = head[column].getAttribute("aria-sort") === "ascending";
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = key(a.cells[column]), y = key(b.cells[column]);
      if (x === null || y === null) return (x === null) - (y === null) || a.dataset.i - b.dataset.i;
      return (x < y ? -1 : x > y ? 1 : 0) * (down ? -1 : 1) || a.dataset.i - b.dataset.i;
    });
    for (var i = 0; i < head.length; ++i) head[i].removeAttribute("aria-sort");
    head[column].setAttribute("aria-sort", down ? "descending" : "ascending");
    rows.forEach(function (row) { body.appendChild(row); });
  }
  document.addEventListener("DOMContentLoaded", function () {
    Array.prototype.forEach.call(document.querySelectorAll("table.sortable"), function (table) {
      table.classList.add("js");
      Array.prototype.forEach.call(table.tBodies[0].rows, function (row, i) { row.dataset.i = i; });
      Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, column) {
        th.tabIndex = 0;
        th.addEventListener("click", function () { sort(table, column); });
        th.addEventListener("keydown", function (e) { if (e.key === "Enter") sort(table, column); });
      });
    });
    Array.prototype.forEach.call(document.querySelectorAll("select.flag-filter"), function (select) {
      var table = document.querySelector("table." + select.getAttribute("data-table"));
      select.addEventListener("change", function () {
        Array.prototype.forEach.call(table.tBodies[0].rows, function (row) {
          var codes = Array.prototype.map.call(row.querySelectorAll(".flags .flag"), function (b) { return b.textContent; });
          row.hidden = select.value !== "" && codes.indexOf(select.value) < 0;
        });
      });
    });
    // A screen's images wait in data-src until they come near the view.
    var waiting = Array.prototype.slice.call(document.querySelectorAll("img[data-src]"));
    function show(img) { img.src = img.getAttribute("data-src"); img.removeAttribute("data-src"); }
    if (selftest || !("IntersectionObserver" in window)) {
      waiting.forEach(show);
    } else if (waiting.length) {
      var near = new IntersectionObserver(function (entries) {
        entries.forEach(function (e) { if (e.isIntersecting) { near.unobserve(e.target); show(e.target); } });
      }, { rootMargin: "1000px 0px" });
      waiting.forEach(function (img) { near.observe(img); });
      window.addEventListener("beforeprint", function () {
        Array.prototype.forEach.call(document.querySelectorAll("img[data-src]"), show);
      });
    }
    if (!selftest) return;
    var images = Array.prototype.slice.call(document.images);
    images.forEach(function (img) { img.loading = "eager"; });
    function report() {
      var broken = images.filter(function (img) { return img.naturalWidth === 0; })
        .map(function (img) { return img.getAttribute("src"); });
      var out = document.createElement("pre");
      out.id = "selftest";
      out.textContent = "images " + images.length + "\nbroken " + broken.length + "\n" +
        broken.map(function (s) { return "broken-image " + s + "\n"; }).join("") +
        "errors " + errors.length + "\n" + errors.map(function (s) { return "error " + s + "\n"; }).join("") +
        "scripts " + document.scripts.length + "\nselftest done\n";
      document.body.appendChild(out);
    }
    window.addEventListener("load", function () {
      var pending = images.filter(function (img) { return !img.complete; });
      if (pending.length === 0) return report();
      pending.forEach(function (img) {
        function settled() { if (images.every(function (i) { return i.complete; }) && !document.getElementById("selftest")) report(); }
        img.addEventListener("load", settled);
        img.addEventListener("error", settled);
      });
    });
  });
})();
