// glTF node transforms as the command-line tool's importer computes them, in float: a node's
// matrix as given (glTF lists it column by column), or its translation times its rotation (a
// quaternion x, y, z, w made a matrix) times its scale; a mesh's transform the product of its
// nodes' from the root down (three.js composes them in double, which moves the last bits).
import { IDENTITY, multiply, scaling, translation } from './importer-matrix.js';

const f = Math.fround;

function quaternionMatrix([x, y, z, w]) {
  const two = (a) => f(2 * a);
  return [
    f(1 - two(f(f(y * y) + f(z * z)))), two(f(f(x * y) - f(z * w))), two(f(f(x * z) + f(y * w))), 0,
    two(f(f(x * y) + f(z * w))), f(1 - two(f(f(x * x) + f(z * z)))), two(f(f(y * z) - f(x * w))), 0,
    two(f(f(x * z) - f(y * w))), two(f(f(y * z) + f(x * w))), f(1 - two(f(f(x * x) + f(y * y)))), 0,
    0, 0, 0, 1,
  ];
}

/** A glTF node's own transform (16 numbers, row by row). */
export function nodeMatrix(node) {
  if (Array.isArray(node.matrix) && node.matrix.length === 16) {
    const m = node.matrix.map(f);
    return [0, 1, 2, 3].flatMap((r) => [m[r], m[4 + r], m[8 + r], m[12 + r]]);
  }
  let m = IDENTITY;
  if (Array.isArray(node.translation)) m = multiply(m, translation(...node.translation));
  if (Array.isArray(node.rotation)) m = multiply(m, quaternionMatrix(node.rotation.map(f)));
  if (Array.isArray(node.scale)) m = multiply(m, scaling(...node.scale));
  return m;
}

/**
 * The importer's transform of a three.js object of a loaded glTF: the product of the matrices
 * of the nodes it is or lies below (`nodeIndexOf(object)`: the glTF node an object stands for,
 * or undefined for the objects three.js adds).
 */
export function nodeWorld(object, nodes, nodeIndexOf) {
  const chain = [];
  for (let o = object; o; o = o.parent) {
    const index = nodeIndexOf(o);
    if (index !== undefined && nodes[index]) chain.push(nodes[index]);
  }
  let m = IDENTITY;
  for (let i = chain.length - 1; i >= 0; --i) m = multiply(m, nodeMatrix(chain[i]));
  return m;
}
