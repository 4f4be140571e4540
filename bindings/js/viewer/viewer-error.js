// A refusal the viewer states to its user as it is (a budget exceeded, a file without
// triangles), as against errors from deep inside a loader, which the page puts in words.
export class ViewerError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ViewerError';
  }
}
