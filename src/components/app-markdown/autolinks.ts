import type { Link, Nodes, Root, Text } from "mdast";

// Bare "mailto:" and "xmpp:" addresses link whole, scheme included; the autolink parser links only
// the e-mail address inside them, and an xmpp address became a mail link.

const SCHEME = /(^|[\s*_~(])(mailto|xmpp):$/i;
const RESOURCE = /^\/[A-Za-z0-9@.]+/;

/** A link the autolink parser made from a bare e-mail address. */
const bareEmail = (node: Nodes | undefined): node is Link => {
  if (node?.type !== "link" || node.children.length !== 1 || node.children[0]!.type !== "text") return false;
  const text = node.children[0]!.value;
  const { start, end } = node.position ?? {};
  const written = start?.offset === undefined || end?.offset === undefined || end.offset - start.offset === text.length;
  return node.url === `mailto:${text}` && written;
};

const isText = (node: Nodes | undefined): node is Text => node?.type === "text";

function joinSchemes(children: Nodes[]) {
  for (let i = 1; i < children.length; i++) {
    const link = children[i];
    const before = children[i - 1];
    if (!bareEmail(link) || !isText(before)) continue;
    const scheme = SCHEME.exec(before.value)?.[2];
    if (!scheme) continue;
    before.value = before.value.slice(0, -(scheme.length + 1));
    const label = link.children[0] as Text;
    let address = `${scheme}:${label.value}`;
    if (scheme.toLowerCase() === "xmpp") {
      const next = children[i + 1];
      if (isText(next) && next.value === "/" && bareEmail(children[i + 2])) {
        address += `/${((children[i + 2] as Link).children[0] as Text).value}`;
        children.splice(i + 1, 2);
      } else if (isText(next)) {
        // a full stop after the address ends the sentence, as after any bare address
        const resource = (RESOURCE.exec(next.value)?.[0] ?? "").replace(/\.+$/, "");
        address += resource;
        next.value = next.value.slice(resource.length);
      }
      link.url = address;
    }
    label.value = address;
  }
  for (let i = children.length - 1; i >= 0; i--) {
    const child = children[i]!;
    if (isText(child) && child.value === "") children.splice(i, 1);
  }
}

const visit = (node: Nodes) => {
  if (!("children" in node)) return;
  joinSchemes(node.children as Nodes[]);
  for (const child of node.children) visit(child as Nodes);
};

/** Remark plug-in: links bare "mailto:" and "xmpp:" addresses whole. */
export function remarkSchemeAutolinks() {
  return (tree: Root) => visit(tree);
}
