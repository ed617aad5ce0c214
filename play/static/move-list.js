// The move list: the moves of the line shown with what is known of each (the review's value or
// the engine's, from Black's side, else the move's comment), the marked moves, and the other
// branches at each move as small buttons. One delegated click handler (MoveList.listen).
"use strict";

const MoveList = (() => {
  function element(tag, className, text) {
    const node = document.createElement(tag);
    node.className = className;
    if (text) node.textContent = text;
    return node;
  }

  // view: {tree, marks {ply: kind}, name(move) the point's name, note(node, ply) its words,
  // tip(node, ply) the tooltip of the words}
  function render(list, { tree, marks, name, note, tip }) {
    list.replaceChildren();
    tree.nodes().slice(1).forEach((node, i) => {
      const ply = i + 1;
      const item = element("li", (ply % 2 ? "black" : "white") +
        (ply === tree.ply ? " current" : "") + (marks[ply] ? " marked " + marks[ply] : ""));
      item.dataset.ply = ply;
      const flag = marks[ply] === "win" ? "??" : marks[ply] ? "?" : "";
      item.append(element("span", "move-name", `${ply}. ${name(node.move)}${flag}`));
      const about = note(node, ply);
      if (about) {
        const words = item.appendChild(element("span", "move-note", about));
        if (tip) words.title = tip(node, ply);
      }
      for (const other of tree.alternatives(ply)) {
        const button = element("button", "alt", "or " + name(other.move));
        button.type = "button";
        button.dataset.ply = ply;
        button.dataset.index = other.index;
        item.append(button);
      }
      list.append(item);
    });
    // Only the list scrolls to the move shown, never the page around it.
    const current = list.querySelector(".current");
    if (current && (current.offsetTop < list.scrollTop ||
        current.offsetTop + current.offsetHeight > list.scrollTop + list.clientHeight)) {
      list.scrollTop = current.offsetTop - list.clientHeight / 2;
    }
  }

  // onPly(ply) for a click on a move, onBranch(ply, index) for one on another branch.
  function listen(list, onPly, onBranch) {
    list.addEventListener("click", (event) => {
      const branch = event.target.closest(".alt");
      if (branch) {
        onBranch(Number(branch.dataset.ply), Number(branch.dataset.index));
        return;
      }
      const item = event.target.closest("li[data-ply]");
      if (item) onPly(Number(item.dataset.ply));
    });
  }

  return { render, listen };
})();
