// A refusal stated to the user as it is (a budget exceeded, a file without triangles, a format
// not taken), as against errors from deep inside a loader, which callers put in words.
export class ModelError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ModelError';
  }
}
