// Which asynchronous answers may still be used.

// Overlay-picture requests in flight, one per item and version.
export class ImageRequestTracker {
  constructor() {
    this.inFlight = new Set();
  }

  static key(id, version) {
    return `${id}:${version}`;
  }

  shouldRequest(id, version) {
    const key = ImageRequestTracker.key(id, version);
    if (this.inFlight.has(key)) return false;
    this.inFlight.add(key);
    return true;
  }

  done(id, version) {
    this.inFlight.delete(ImageRequestTracker.key(id, version));
  }
}

// An extracted frame is shown only while it is still the frame on screen.
export function acceptFrame(current, response) {
  return current != null && response != null && current.cutId === response.cutId && current.n === response.n;
}
