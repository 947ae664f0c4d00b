// A Svelte action for a scrolling row or list: whenever the child marked
// active changes (or at mount), it is scrolled into sight, without moving
// anything further out than needed.
export function keepActiveInView(node: HTMLElement, selector = '.active') {
  let last: Element | null = null;
  const reveal = () => {
    const active = node.querySelector(selector);
    if (!active || active === last) return;
    last = active;
    const box = node.getBoundingClientRect();
    const item = active.getBoundingClientRect();
    // Only this container scrolls; the page and the panels stay put.
    if (item.left < box.left) node.scrollLeft -= box.left - item.left + 8;
    else if (item.right > box.right) node.scrollLeft += item.right - box.right + 8;
    if (item.top < box.top) node.scrollTop -= box.top - item.top;
    else if (item.bottom > box.bottom) node.scrollTop += item.bottom - box.bottom;
  };
  const observer = new MutationObserver(reveal);
  observer.observe(node, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  requestAnimationFrame(reveal);
  return { destroy: () => observer.disconnect() };
}
